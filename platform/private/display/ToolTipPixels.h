// A tool tip as the display takes it: pixels, and where they go. The
// display puts a tip on the screen but knows nothing of fonts or colours:
// the interface kit registers how a tip's text becomes pixels as libbe
// loads (ToolTipPicture.h), and the display asks for the picture of each
// tip it shows. Until something is registered, no tip shows.
//
// Threads: RegisterToolTipDrawer and DrawRegisteredToolTip from any
// thread (the display's asks). A drawer touches nothing but its arguments
// and what is safe in any thread; the registration does not own it.
#ifndef _TOOL_TIP_PIXELS_H
#define _TOOL_TIP_PIXELS_H

#include <string>
#include <vector>

#include <SupportDefs.h>

#include "Display.h"

namespace BPrivate {

struct ToolTipPicture {
	int32 width = 0; // units
	int32 height = 0;
	int32 scale = 1;
	std::vector<uint32> pixels; // B_RGB32, width x height units
	// What the tip's window shows before its pixels arrive.
	SurfaceColor background;

	PixelView View() const;
	BRect Bounds() const { return BRect(0, 0, width - 1, height - 1); }
};

// The picture of a tip with this text (lines split at '\n'), each unit
// scale x scale pixels; empty (no pixels) for none.
typedef ToolTipPicture (*ToolTipDrawer)(const std::string& text, int32 scale);

// The last registration holds; null takes it back.
void RegisterToolTipDrawer(ToolTipDrawer drawer);
// The registered drawer's picture, or an empty one when none is.
ToolTipPicture DrawRegisteredToolTip(const std::string& text, int32 scale);

// Where a tool tip of size (units) goes for a pointer at pointer: below
// it, clear of the pointer's shape, else above it when it does not fit
// below; its left edge at the pointer's, moved left as far as it must to
// fit; always inside the monitor that holds the pointer (its top left
// corner, for a tip larger than that monitor).
BRect PlaceToolTip(BPoint size, BPoint pointer,
	const std::vector<BRect>& monitors, BRect fallback);

} // namespace BPrivate

#endif // _TOOL_TIP_PIXELS_H
