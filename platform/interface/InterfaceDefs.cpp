// The interface kit's shared constants: patterns, the transparent colour,
// the user-interface palette and tinting.
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>

#include <cmath>

// A set bit draws the high colour, a clear one the low colour; rows go top
// to bottom, the most significant bit is the leftmost pixel.
const pattern B_SOLID_HIGH = { { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
	0xff } };
const pattern B_SOLID_LOW = { { 0, 0, 0, 0, 0, 0, 0, 0 } };
const pattern B_MIXED_COLORS = { { 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa,
	0x55 } };

// An unlikely colour, so that a view can say "do not erase me" with it and
// a 32-bit bitmap can mark the pixels that B_OP_OVER leaves alone.
const rgb_color B_TRANSPARENT_COLOR = { 0x77, 0x74, 0x77, 0x00 };


rgb_color
ui_color(color_which which)
{
	// A light, neutral palette: grey panels, a blue-grey selection, dark
	// text. There is no user setting to read them from.
	switch (which) {
		case B_PANEL_BACKGROUND_COLOR:
		case B_MENU_BACKGROUND_COLOR:
		case B_CONTROL_BACKGROUND_COLOR:
			return { 216, 216, 216, 255 };
		case B_MENU_SELECTION_BACKGROUND_COLOR:
			return { 160, 176, 200, 255 };
		case B_MENU_ITEM_TEXT_COLOR:
		case B_MENU_SELECTED_ITEM_TEXT_COLOR:
		case B_CONTROL_TEXT_COLOR:
		case B_DOCUMENT_TEXT_COLOR:
		case B_PANEL_TEXT_COLOR:
		case B_TOOL_TIP_TEXT_COLOR:
			return { 0, 0, 0, 255 };
		case B_TOOL_TIP_BACKGROUND_COLOR:
			return { 255, 255, 225, 255 };
		case B_WINDOW_TAB_COLOR:
			return { 255, 203, 0, 255 };
		case B_KEYBOARD_NAVIGATION_COLOR:
			return { 0, 0, 229, 255 };
		case B_DESKTOP_COLOR:
			return { 51, 102, 152, 255 };
		case B_CONTROL_BORDER_COLOR:
			return { 96, 96, 96, 255 };
		case B_CONTROL_HIGHLIGHT_COLOR:
			return { 102, 152, 203, 255 };
		case B_DOCUMENT_BACKGROUND_COLOR:
		case B_SHINE_COLOR:
			return { 255, 255, 255, 255 };
		case B_SHADOW_COLOR:
			return { 0, 0, 0, 255 };
	}
	return { 216, 216, 216, 255 };
}


// Tints run from white (0) through the colour itself (1) to black (2), so
// that every B_LIGHTEN_* and B_DARKEN_* constant lands between the two ends.
rgb_color
tint_color(rgb_color color, float tint)
{
	if (!(tint >= 0.0f))
		tint = 0.0f;
	if (tint > 2.0f)
		tint = 2.0f;

	auto tintOne = [tint](uint8 c) -> uint8 {
		double value;
		if (tint <= 1.0f)
			value = 255.0 - (255.0 - c) * tint;
		else
			value = c * (2.0 - tint);
		return (uint8)std::lround(value);
	};

	return { tintOne(color.red), tintOne(color.green), tintOne(color.blue),
		color.alpha };
}
