// Where windows go on a screen made of monitors. Monitors are rectangles
// in screen coordinates (platform units, both edges in, as BRect has
// them); a screen without any is treated as one monitor by the caller.
//
// Pure functions, shared by the interface kit (which places menus before
// it shows them, and picks the monitor an alert is centred on) and the display
// (which keeps windows where a person can see them, whatever they asked for).
#ifndef _PRIVATE_SCREEN_PLACEMENT_H
#define _PRIVATE_SCREEN_PLACEMENT_H

#include <vector>

#include <Point.h>
#include <Rect.h>

namespace BPrivate {

// The monitor that holds point, or the nearest one when none does (the
// pointer in a gap between monitors of different sizes); the first of
// several that hold it. -1 when there are no monitors.
int32 MonitorIndexAt(const std::vector<BRect>& monitors, BPoint point);

// The monitor that holds point (see MonitorIndexAt); `fallback` when there
// are none.
BRect MonitorAt(const std::vector<BRect>& monitors, BPoint point,
	BRect fallback);

// Where a menu of menu's size that opens at where goes: its top left
// corner at where, on the monitor that holds where and kept inside it;
// left of the point (its right edge at where) when it does not fit right
// of it, and above the point (its bottom at where) when it does not fit
// below, so that the pointer is off the menu; against the monitor's edge
// when it fits neither way. A menu larger than the monitor starts at its
// top left.
BRect PlaceMenu(BRect menu, BPoint where, const std::vector<BRect>& monitors,
	BRect fallback);

// A window's frame as the display shows it: unchanged when any of it lies
// on some monitor; otherwise moved onto the nearest monitor, as far inside
// it as its size allows.
BRect KeepOnMonitors(BRect frame, const std::vector<BRect>& monitors);

} // namespace BPrivate

#endif // _PRIVATE_SCREEN_PLACEMENT_H
