// What a tool tip shows, as pixels: its text in be_plain_font, one row for
// each of its lines, in the system's tool tip colours inside a thin border,
// at a scale (each unit scale x scale pixels, the text rendered at that
// size rather than enlarged). Drawing touches nothing but its arguments and
// the font engine, so it runs in any thread and is checked without a
// display.
#ifndef _TOOL_TIP_PICTURE_H
#define _TOOL_TIP_PICTURE_H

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

	PixelView View() const;
	BRect Bounds() const { return BRect(0, 0, width - 1, height - 1); }
};

ToolTipPicture DrawToolTip(const std::string& text, int32 scale);

// Where a tool tip of size (units) goes for a pointer at pointer: below
// it, clear of the pointer's shape, else above it when it does not fit
// below; its left edge at the pointer's, moved left as far as it must to
// fit; always inside the monitor that holds the pointer (its top left
// corner, for a tip larger than that monitor).
BRect PlaceToolTip(BPoint size, BPoint pointer,
	const std::vector<BRect>& monitors, BRect fallback);

} // namespace BPrivate

#endif // _TOOL_TIP_PICTURE_H
