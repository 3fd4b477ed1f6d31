#include "X11Input.h"

#include <algorithm>
#include <cstdlib>

#include <X11/X.h>
#include <X11/keysym.h>

#include <InputDefs.h>

namespace BPrivate {

namespace {

// A second press this soon and this near counts as the next click of a
// series, as the platform's default click speed has it.
constexpr unsigned long kClickInterval = 500; // ms
constexpr int kClickDistance = 4;             // pixels each way


int32
EncodeUtf8(uint32 code, char bytes[5])
{
	int32 length = 0;
	if (code < 0x80) {
		bytes[length++] = (char)code;
	} else if (code < 0x800) {
		bytes[length++] = (char)(0xc0 | (code >> 6));
		bytes[length++] = (char)(0x80 | (code & 0x3f));
	} else if (code < 0x10000) {
		bytes[length++] = (char)(0xe0 | (code >> 12));
		bytes[length++] = (char)(0x80 | ((code >> 6) & 0x3f));
		bytes[length++] = (char)(0x80 | (code & 0x3f));
	} else {
		bytes[length++] = (char)(0xf0 | (code >> 18));
		bytes[length++] = (char)(0x80 | ((code >> 12) & 0x3f));
		bytes[length++] = (char)(0x80 | ((code >> 6) & 0x3f));
		bytes[length++] = (char)(0x80 | (code & 0x3f));
	}
	bytes[length] = '\0';
	return length;
}


// The platform's own byte for keys that do something rather than type
// something, 0 when the key is not one of them.
char
ActionKeyByte(unsigned long keysym)
{
	switch (keysym) {
		case XK_BackSpace:
			return B_BACKSPACE;
		case XK_Tab:
		case XK_ISO_Left_Tab:
		case XK_KP_Tab:
			return B_TAB;
		case XK_Return:
		case XK_KP_Enter:
		case XK_Linefeed:
			return B_RETURN;
		case XK_Escape:
			return B_ESCAPE;
		case XK_Left:
		case XK_KP_Left:
			return B_LEFT_ARROW;
		case XK_Right:
		case XK_KP_Right:
			return B_RIGHT_ARROW;
		case XK_Up:
		case XK_KP_Up:
			return B_UP_ARROW;
		case XK_Down:
		case XK_KP_Down:
			return B_DOWN_ARROW;
		case XK_Insert:
		case XK_KP_Insert:
			return B_INSERT;
		case XK_Delete:
		case XK_KP_Delete:
			return B_DELETE;
		case XK_Home:
		case XK_KP_Home:
			return B_HOME;
		case XK_End:
		case XK_KP_End:
			return B_END;
		case XK_Page_Up:
		case XK_KP_Page_Up:
			return B_PAGE_UP;
		case XK_Page_Down:
		case XK_KP_Page_Down:
			return B_PAGE_DOWN;
		case XK_KP_Space:
			return B_SPACE;
		case XK_KP_Equal:
			return '=';
		case XK_KP_Multiply:
			return '*';
		case XK_KP_Add:
			return '+';
		case XK_KP_Separator:
			return ',';
		case XK_KP_Subtract:
			return '-';
		case XK_KP_Decimal:
			return '.';
		case XK_KP_Divide:
			return '/';
		default:
			break;
	}
	if (keysym >= XK_F1 && keysym <= XK_F35)
		return B_FUNCTION_KEY;
	if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
		return (char)('0' + (keysym - XK_KP_0));
	return 0;
}


// The character of a key symbol that names one: Latin-1 symbols are their
// own code points, and symbols with the Unicode flag carry theirs.
uint32
KeysymCodePoint(unsigned long keysym)
{
	if ((keysym >= 0x20 && keysym <= 0x7e)
		|| (keysym >= 0xa0 && keysym <= 0xff))
		return (uint32)keysym;
	if ((keysym & 0xff000000UL) == 0x01000000UL) {
		uint32 code = (uint32)(keysym & 0x00ffffffUL);
		if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code > 0x10ffff
			|| (code >= 0xd800 && code <= 0xdfff))
			return 0;
		return code;
	}
	if (keysym == XK_EuroSign)
		return 0x20ac;
	return 0;
}

} // namespace


uint32
X11ButtonFlag(unsigned int button)
{
	switch (button) {
		case Button1:
			return B_PRIMARY_MOUSE_BUTTON;
		case Button2:
			return B_TERTIARY_MOUSE_BUTTON;
		case Button3:
			return B_SECONDARY_MOUSE_BUTTON;
		default:
			return 0;
	}
}


uint32
X11ButtonsFromState(unsigned int state)
{
	uint32 buttons = 0;
	if ((state & Button1Mask) != 0)
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	if ((state & Button2Mask) != 0)
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	if ((state & Button3Mask) != 0)
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	return buttons;
}


uint32
X11ModifiersFromState(unsigned int state)
{
	uint32 modifiers = 0;
	if ((state & ShiftMask) != 0)
		modifiers |= B_SHIFT_KEY;
	if ((state & ControlMask) != 0)
		modifiers |= B_CONTROL_KEY;
	if ((state & Mod1Mask) != 0)
		modifiers |= B_COMMAND_KEY;
	if ((state & Mod4Mask) != 0)
		modifiers |= B_OPTION_KEY;
	if ((state & LockMask) != 0)
		modifiers |= B_CAPS_LOCK;
	return modifiers;
}


int32
X11KeyBytes(unsigned long keysym, char bytes[5])
{
	if (char action = ActionKeyByte(keysym); action != 0) {
		bytes[0] = action;
		bytes[1] = '\0';
		return 1;
	}
	if (uint32 code = KeysymCodePoint(keysym); code != 0)
		return EncodeUtf8(code, bytes);
	bytes[0] = '\0';
	return 0;
}


int32
X11CenteredOffset(int32 outer, int32 inner)
{
	// The odd pixel of slack, or of overflow, goes to the end: a window
	// one pixel too small keeps the content's first column.
	return (outer - inner) / 2;
}


int32
X11FitSpans(int32 outer, int32 inner, X11Span spans[2])
{
	if (outer <= 0 || inner <= 0)
		return 0;
	if (outer >= inner || outer == 1) {
		int32 offset = X11CenteredOffset(outer, inner);
		spans[0] = { std::max<int32>(-offset, 0), std::min(outer, inner),
			std::max<int32>(offset, 0) };
		return 1;
	}
	spans[0] = { 0, 1, 0 };
	spans[1] = { inner - outer + 1, outer - 1, 1 };
	return 2;
}


int32
X11ClickCounter::Count(unsigned int button, unsigned long time, int x, int y)
{
	// Server time is 32 bits of milliseconds and wraps about every 49 days.
	unsigned long elapsed = (time - fTime) & 0xffffffffUL;
	bool same = fClicks > 0 && button == fButton && elapsed <= kClickInterval
		&& std::abs(x - fX) <= kClickDistance
		&& std::abs(y - fY) <= kClickDistance;
	fClicks = same ? fClicks + 1 : 1;
	fButton = button;
	fTime = time;
	fX = x;
	fY = y;
	return fClicks;
}

} // namespace BPrivate
