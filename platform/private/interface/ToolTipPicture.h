// What a tool tip shows, as pixels: its text in be_plain_font, one row for
// each of its lines, in the system's tool tip colours inside a thin border,
// at a scale (each unit scale x scale pixels, the text rendered at that
// size rather than enlarged). Drawing touches nothing but its arguments and
// the font engine, so it runs in any thread and is checked without a
// display. The interface kit registers it with the display as libbe loads
// (ToolTipPixels.h): that is how the display's tips get their pixels.
#ifndef _TOOL_TIP_PICTURE_H
#define _TOOL_TIP_PICTURE_H

#include <string>

#include <SupportDefs.h>

#include "ToolTipPixels.h"

namespace BPrivate {

ToolTipPicture DrawToolTip(const std::string& text, int32 scale);

} // namespace BPrivate

#endif // _TOOL_TIP_PICTURE_H
