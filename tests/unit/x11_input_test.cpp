// X input as the platform reads it, without a server: buttons, modifiers,
// key bytes, centring and multiple clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/keysym.h>

#include <InterfaceDefs.h>

#include "X11Input.h"

using namespace BPrivate;

TEST(X11Input, ButtonsFollowThePlatformsNumbering)
{
	// X's middle button is 2 and its right button 3; the platform has the
	// secondary button at 2 and the tertiary at 4.
	EXPECT_EQ(X11ButtonFlag(Button1), (uint32)B_PRIMARY_MOUSE_BUTTON);
	EXPECT_EQ(X11ButtonFlag(Button3), (uint32)B_SECONDARY_MOUSE_BUTTON);
	EXPECT_EQ(X11ButtonFlag(Button2), (uint32)B_TERTIARY_MOUSE_BUTTON);
	EXPECT_EQ(X11ButtonFlag(Button4), 0u);
	EXPECT_EQ(X11ButtonFlag(8), 0u);

	EXPECT_EQ(X11ButtonsFromState(Button1Mask | Button3Mask | ShiftMask),
		(uint32)(B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON));
	EXPECT_EQ(X11ButtonsFromState(Button2Mask),
		(uint32)B_TERTIARY_MOUSE_BUTTON);
	EXPECT_EQ(X11ButtonsFromState(Button4Mask | Mod1Mask), 0u);
}


TEST(X11Input, Modifiers)
{
	EXPECT_EQ(X11ModifiersFromState(0), 0u);
	EXPECT_EQ(X11ModifiersFromState(ShiftMask | ControlMask | Mod1Mask
				  | Mod4Mask | LockMask | Button1Mask),
		(uint32)(B_SHIFT_KEY | B_CONTROL_KEY | B_COMMAND_KEY | B_OPTION_KEY
			| B_CAPS_LOCK));
}


TEST(X11Input, KeyBytes)
{
	struct Case {
		unsigned long keysym;
		std::string bytes;
	};
	const Case cases[] = {
		{ XK_Return, "\n" }, { XK_KP_Enter, "\n" }, { XK_Escape, "\x1b" },
		{ XK_BackSpace, "\x08" }, { XK_Tab, "\t" }, { XK_Delete, "\x7f" },
		{ XK_Left, std::string(1, (char)B_LEFT_ARROW) },
		{ XK_Right, std::string(1, (char)B_RIGHT_ARROW) },
		{ XK_Up, std::string(1, (char)B_UP_ARROW) },
		{ XK_KP_Down, std::string(1, (char)B_DOWN_ARROW) },
		{ XK_Home, std::string(1, (char)B_HOME) },
		{ XK_Page_Down, std::string(1, (char)B_PAGE_DOWN) },
		{ XK_F5, std::string(1, (char)B_FUNCTION_KEY) }, { XK_KP_7, "7" },
		{ XK_KP_Add, "+" }, { XK_a, "a" }, { XK_A, "A" }, { XK_space, " " },
		{ XK_asciitilde, "~" },
		{ XK_eacute, "\xc3\xa9" }, // Latin-1 is its own code point
		{ XK_EuroSign, "\xe2\x82\xac" },
		{ 0x010020ac, "\xe2\x82\xac" }, // the Unicode form of the same
		{ 0x0101f600, "\xf0\x9f\x98\x80" },
		// Keys that type nothing.
		{ XK_Shift_L, "" }, { XK_Control_R, "" }, { NoSymbol, "" },
		{ 0x0100d800, "" }, // a surrogate is no character
		{ 0x01000007, "" }, // nor is a control code in Unicode form
		{ 0x01110000, "" }, // nor anything past Unicode
	};
	for (const Case& c : cases) {
		char bytes[5] = { 'x', 'x', 'x', 'x', 'x' };
		int32 length = X11KeyBytes(c.keysym, bytes);
		EXPECT_EQ(std::string(bytes, length), c.bytes)
			<< "keysym 0x" << std::hex << c.keysym;
		EXPECT_EQ(bytes[length], '\0') << "keysym 0x" << std::hex << c.keysym;
	}
}


TEST(X11Input, CenteredOffset)
{
	// outer, inner, offset: a 9x16 meter in the 9x22 that a tray gave it
	// has three rows of margin above.
	const int32 cases[][3] = {
		{ 22, 16, 3 },
		{ 23, 16, 3 },
		{ 9, 9, 0 },
		{ 24, 9, 7 },
		{ 8, 9, 0 },
		{ 6, 9, -1 },
	};
	for (const auto& c : cases)
		EXPECT_EQ(X11CenteredOffset(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}


TEST(X11Input, FitSpansKeepTheEdgesOfContentThatDoesNotFit)
{
	struct Case {
		int32 outer, inner;
		std::vector<X11Span> spans;
	} cases[] = {
		// A 16-high bar in the 22 rows a tray gave it: centred.
		{ 22, 16, { { 0, 16, 3 } } },
		{ 16, 16, { { 0, 16, 0 } } },
		// In 14 rows: its top row, then its last 13 (rows 1 and 2 go).
		{ 14, 16, { { 0, 1, 0 }, { 3, 13, 1 } } },
		{ 2, 16, { { 0, 1, 0 }, { 15, 1, 1 } } },
		{ 1, 16, { { 7, 1, 0 } } },
		{ 0, 16, {} },
	};
	for (const Case& c : cases) {
		X11Span spans[2];
		int32 count = X11FitSpans(c.outer, c.inner, spans);
		ASSERT_EQ(count, (int32)c.spans.size()) << c.outer << " " << c.inner;
		int32 shown = 0;
		for (int32 i = 0; i < count; i++) {
			EXPECT_EQ(spans[i].from, c.spans[i].from) << c.outer;
			EXPECT_EQ(spans[i].length, c.spans[i].length) << c.outer;
			EXPECT_EQ(spans[i].to, c.spans[i].to) << c.outer;
			shown += spans[i].length;
		}
		EXPECT_EQ(shown, std::min(c.outer, c.inner)) << c.outer;
	}
}


TEST(X11Input, ClickCounting)
{
	X11ClickCounter counter;
	EXPECT_EQ(counter.Count(Button1, 1000, 10, 10), 1);
	EXPECT_EQ(counter.Count(Button1, 1200, 12, 9), 2);
	EXPECT_EQ(counter.Count(Button1, 1400, 12, 9), 3);
	// Too late, too far, or another button: a new series.
	EXPECT_EQ(counter.Count(Button1, 2000, 12, 9), 1);
	EXPECT_EQ(counter.Count(Button1, 2100, 30, 9), 1);
	EXPECT_EQ(counter.Count(Button3, 2200, 30, 9), 1);
	// Server time wraps at 32 bits; a double click across it is still one.
	EXPECT_EQ(counter.Count(Button1, 0xffffff00UL, 5, 5), 1);
	EXPECT_EQ(counter.Count(Button1, 0x00000010UL, 5, 5), 2);
}
