// How many device pixels make one unit of the platform's coordinates. A
// desktop set for a dense screen says so in its X resources (Xft.dpi: 192
// is twice the usual 96) or in GDK_SCALE; QM_SCALE, our own, overrides
// both (tests, or a person who wants another size than the desktop's).
//
// Programs never see the scale: frames, points and sizes stay in platform
// units, and the display draws each unit as scale x scale pixels.
//
// Pure functions of their arguments: callers read the environment and the
// server's resources themselves.
#ifndef _PRIVATE_DISPLAY_SCALE_H
#define _PRIVATE_DISPLAY_SCALE_H

#include <SupportDefs.h>

namespace BPrivate {

// The largest scale taken: beyond it windows would be bitmaps of hundreds
// of megabytes, and no screen is that dense.
constexpr int32 kMaxDisplayScale = 8;

// The scale that Xft.dpi in a resource string (as the RESOURCE_MANAGER
// property holds it, "name:\tvalue" lines) asks for: dpi / 96 rounded to
// the nearest whole number, at least 1. 0 when the string names no
// usable Xft.dpi.
int32 ScaleFromResources(const char* resources);

// A whole number from 1 to kMaxDisplayScale as a variable spells it; 0 for
// anything else (unset, empty, "2x", "0").
int32 ScaleFromVariable(const char* value);

// The first of own (QM_SCALE), gdk (GDK_SCALE) and the resources that says
// something, or 1; never more than kMaxDisplayScale.
int32 ChooseDisplayScale(const char* resources, const char* gdk,
	const char* own);

// The scale of a tray icon contentHeight units high in a tray slot
// slotHeight pixels high (0: not in a tray): the display's, or 2 on a
// display of scale 1 in a slot that holds the icon twice over (a 48-pixel
// panel around a 16-unit bar); in a slot too low for that, the largest
// whole scale at which the icon fits entire, and 1 when even that does
// not. Always whole: each unit is a square block, never stretched.
int32 TrayIconScale(int32 displayScale, int32 slotHeight, int32 contentHeight);

} // namespace BPrivate

#endif // _PRIVATE_DISPLAY_SCALE_H
