// Constants of the interface kit: resizing modes, view and window flags,
// alignment and the alert and border enumerations; the mouse buttons and
// keys come with them from InputDefs.h.
#ifndef _INTERFACE_DEFS_H
#define _INTERFACE_DEFS_H

#include <GraphicsDefs.h>
#include <InputDefs.h>
#include <Rect.h>

// Resizing modes: a nibble per edge (left, top, right, bottom) telling which
// edge of the parent that edge follows: the parent's left or top edge (the
// edge stays where it is), its right or bottom edge (the edge moves by the
// parent's change in size) or its centre (half of it). A zero nibble
// follows the left or top edge.
enum {
	_VIEW_LEFT_ = 1,
	_VIEW_TOP_ = 2,
	_VIEW_RIGHT_ = 3,
	_VIEW_BOTTOM_ = 4,
	_VIEW_CENTER_ = 5,
};
#define _rule_(l, t, r, b) (((l) << 12) | ((t) << 8) | ((r) << 4) | (b))

enum {
	B_FOLLOW_NONE = 0,
	B_FOLLOW_ALL_SIDES = 0x1234,
	B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
	B_FOLLOW_LEFT = 0x1010,
	B_FOLLOW_RIGHT = 0x3030,
	B_FOLLOW_LEFT_RIGHT = 0x1030,
	B_FOLLOW_H_CENTER = 0x5050,
	B_FOLLOW_TOP = 0x0202,
	B_FOLLOW_BOTTOM = 0x0404,
	B_FOLLOW_TOP_BOTTOM = 0x0204,
	B_FOLLOW_V_CENTER = 0x0505,
};

// View flags.
enum {
	B_FULL_UPDATE_ON_RESIZE = 0x80000000U,
	B_WILL_DRAW = 0x20000000,
	B_PULSE_NEEDED = 0x10000000,
	B_NAVIGABLE_JUMP = 0x08000000,
	B_FRAME_EVENTS = 0x04000000,
	B_NAVIGABLE = 0x02000000,
	B_SUBPIXEL_PRECISE = 0x01000000,
	B_DRAW_ON_CHILDREN = 0x00800000,
	B_INPUT_METHOD_AWARE = 0x00400000,
};

// Mouse transits for MouseMoved.
enum {
	B_ENTERED_VIEW = 0,
	B_INSIDE_VIEW,
	B_EXITED_VIEW,
	B_OUTSIDE_VIEW,
};

enum border_style {
	B_PLAIN_BORDER,
	B_FANCY_BORDER,
	B_NO_BORDER,
};

enum orientation {
	B_HORIZONTAL,
	B_VERTICAL,
};

enum alignment {
	B_ALIGN_LEFT,
	B_ALIGN_RIGHT,
	B_ALIGN_CENTER,
};

enum button_width {
	B_WIDTH_AS_USUAL,
	B_WIDTH_FROM_WIDEST,
	B_WIDTH_FROM_LABEL,
};

enum button_spacing {
	B_EVEN_SPACING = 0,
	B_OFFSET_SPACING,
};

enum alert_type {
	B_EMPTY_ALERT = 0,
	B_INFO_ALERT,
	B_IDEA_ALERT,
	B_WARNING_ALERT,
	B_STOP_ALERT,
};

enum {
	B_CURRENT_WORKSPACE = 0,
	B_ALL_WORKSPACES = (int)0xffffffff,
};

// Colour that a view can take so that nothing erases its background.
extern const rgb_color B_TRANSPARENT_COLOR;

enum color_which {
	B_PANEL_BACKGROUND_COLOR = 1,
	B_MENU_BACKGROUND_COLOR = 2,
	B_MENU_SELECTION_BACKGROUND_COLOR = 6,
	B_MENU_ITEM_TEXT_COLOR = 7,
	B_MENU_SELECTED_ITEM_TEXT_COLOR = 8,
	B_WINDOW_TAB_COLOR = 3,
	B_KEYBOARD_NAVIGATION_COLOR = 4,
	B_DESKTOP_COLOR = 5,
	B_CONTROL_TEXT_COLOR = 10,
	B_CONTROL_BACKGROUND_COLOR = 11,
	B_CONTROL_BORDER_COLOR = 12,
	B_CONTROL_HIGHLIGHT_COLOR = 13,
	B_DOCUMENT_BACKGROUND_COLOR = 14,
	B_DOCUMENT_TEXT_COLOR = 15,
	B_PANEL_TEXT_COLOR = 16,
	B_TOOL_TIP_BACKGROUND_COLOR = 20,
	B_TOOL_TIP_TEXT_COLOR = 21,
	B_SHINE_COLOR = 100,
	B_SHADOW_COLOR = 101,
};

rgb_color ui_color(color_which which);
rgb_color tint_color(rgb_color color, float tint);

#define B_LIGHTEN_MAX_TINT 0.0F
#define B_LIGHTEN_2_TINT 0.385F
#define B_LIGHTEN_1_TINT 0.590F
#define B_NO_TINT 1.0F
#define B_DARKEN_1_TINT 1.147F
#define B_DARKEN_2_TINT 1.295F
#define B_DARKEN_3_TINT 1.407F
#define B_DARKEN_4_TINT 1.555F
#define B_DARKEN_MAX_TINT 2.0F

#endif // _INTERFACE_DEFS_H
