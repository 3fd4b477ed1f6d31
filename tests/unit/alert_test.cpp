// Alerts on the headless display: their window opened by force and driven
// with the messages a display would send (layout, mouse, keys, closing,
// the two forms of Go, several at once), and the standard-error form that
// a process without a display gets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <Alert.h>
#include <AppDefs.h>
#include <Font.h>
#include <InterfaceDefs.h>
#include <Invoker.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include "AlertPrivate.h"
#include "ViewTestSupport.h"
#include "Wait.h"

using viewtest::Pixel;
using viewtest::PixelAt;
using viewtest::PixelOf;
using test::WaitUntil;

namespace {

// The events here come from the tests alone, and the screen is the
// headless one (1920 by 1080).
const int sHeadless = setenv("QM_DISPLAY", "headless", 1);

// The what code of the message an alert's invoker sends. NextChoice checks for it, so another
// message reaching the catcher would fail the test.
enum { kDone = 'done' };

// The alert's window, locked, or null when it has gone.
BWindow*
LockAlert(const BMessenger& alert)
{
	// LockTarget succeeds only while the looper still exists, and the lock then keeps it from
	// being deleted, so the pointer fetched below stays valid. On success the caller holds the
	// lock and must end with Unlock, or with Quit, which uses the lock up. The cast holds because
	// the messengers passed in here are made from a BAlert.
	if (!alert.LockTarget())
		return nullptr;
	BLooper* looper = nullptr;
	alert.Target(&looper);
	return static_cast<BWindow*>(looper);
}


// Frame() is in the parent's coordinates, so the corners of the ancestors are added up on the way
// to the top. A view at (5, 5) in a parent at (10, 20) that lies directly in the window ends up at
// (15, 25).
BRect
FrameInWindow(BView* view)
{
	BRect frame = view->Frame();
	for (BView* parent = view->Parent(); parent != nullptr;
		 parent = parent->Parent())
		frame.OffsetBy(parent->Frame().LeftTop());
	return frame;
}


// What ReadFrames found at one moment. The window's frame is in screen coordinates; the text and
// the buttons are in window coordinates, ready to be used as mouse positions or pixel positions.
// Buttons are stored by index.
struct Frames {
	BRect window; // on the screen
	BRect bounds;
	BRect text;
	std::vector<BRect> buttons;
};


// Reads everything under a single lock, so the frames belong to the same state of the window.
// False means that the window has gone or that a view was not found; the frames may then be partly
// filled. The button list is emptied first, so a poll can call this repeatedly with the same
// Frames.
bool
ReadFrames(const BMessenger& alert, int32 buttons, Frames* frames)
{
	BWindow* window = LockAlert(alert);
	if (window == nullptr)
		return false;
	frames->window = window->Frame();
	frames->bounds = window->Bounds();
	bool complete = true;
	if (BView* text = window->FindView(BPrivate::kAlertTextViewName))
		frames->text = FrameInWindow(text);
	else
		complete = false;
	frames->buttons.clear();
	for (int32 i = 0; i < buttons; i++) {
		BView* button = window->FindView(
			BPrivate::AlertButtonViewName(i).c_str());
		if (button == nullptr) {
			complete = false;
			break;
		}
		frames->buttons.push_back(FrameInWindow(button));
	}
	window->Unlock();
	return complete;
}


// Takes a position in window coordinates and cuts off fractions. Channels of a real pixel lie
// between 0 and 255, so the -1 values returned for a window that has gone equal no real pixel.
Pixel
PixelOfAlert(const BMessenger& alert, BPoint where)
{
	BWindow* window = LockAlert(alert);
	if (window == nullptr)
		return Pixel{ -1, -1, -1, -1 };
	Pixel pixel = PixelAt(*window->Backing(), (int)where.x, (int)where.y);
	window->Unlock();
	return pixel;
}


// Rounded down to a whole pixel: edges at 10 and 21 give 15, not 15.5.
BPoint
Center(BRect rect)
{
	return BPoint(floorf((rect.left + rect.right) / 2),
		floorf((rect.top + rect.bottom) / 2));
}


// The buttons argument is the state after the event, which is why a B_MOUSE_UP goes with 0. The
// message is queued for the window's thread and no reply is awaited, so a test that needs to see
// the effect has to poll for it. The function returns void because ASSERT_EQ can only be used in
// such a function.
void
Mouse(const BMessenger& alert, uint32 what, BPoint where, int32 buttons)
{
	BMessage message(what);
	message.AddPoint("where", where);
	message.AddInt32("buttons", buttons);
	message.AddInt32("modifiers", 0);
	message.AddInt32("clicks", 1);
	message.AddInt64("when", system_time());
	ASSERT_EQ(alert.SendMessage(&message), B_OK);
}


// The character travels in "bytes" alone; key code and modifiers stay 0 even for a capital letter.
// The second array element ends the string for AddString.
void
Key(const BMessenger& alert, char key)
{
	BMessage message(B_KEY_DOWN);
	char bytes[2] = { key, 0 };
	message.AddString("bytes", bytes);
	message.AddInt32("key", 0);
	message.AddInt32("modifiers", 0);
	ASSERT_EQ(alert.SendMessage(&message), B_OK);
}


// Forces alert windows open and collects the answers in a catcher. A test opens an alert with
// Open, drives it with Mouse or Key, and takes the answer with NextChoice; TearDown then insists
// that the alerts opened through Open have gone.
class AlertWindow : public testing::Test {
protected:
	void SetUp() override
	{
		// A script left in the environment would answer the alerts without opening a window, even
		// a forced one.
		unsetenv("BALERT_CHOICES");
		BPrivate::SetAlertWindowForced(true);
		// Allocated with new because a running looper deletes itself in Quit; TearDown must not
		// delete it as well.
		fCatcher = new viewtest::Catcher();
		fCatcher->Run();
	}

	void TearDown() override
	{
		// The alerts have to go before the catcher does, since their invokers are aimed at it. A
		// test may therefore finish right after its choice came, without waiting for the window to
		// close.
		for (const BMessenger& alert : fOpened)
			EXPECT_TRUE(WaitUntil([&] { return !alert.IsValid(); }));
		// Quit has to be called with the looper locked.
		fCatcher->Lock();
		fCatcher->Quit();
		BPrivate::SetAlertWindowForced(false);
	}

	// Shows the alert with Go(invoker); the invoker's message carries tag.
	BMessenger Open(BAlert* alert, int32 tag = 0)
	{
		// Made before Go, because afterwards the alert runs in its own thread and may delete
		// itself at any time. From then on the tests reach it through the messenger, not through
		// the pointer.
		BMessenger messenger(alert);
		BMessage* message = new BMessage(kDone);
		message->AddInt32("tag", tag);
		EXPECT_EQ(alert->Go(new BInvoker(message, BMessenger(fCatcher))), B_OK);
		fOpened.push_back(messenger);
		return messenger;
	}

	// The one choice that came since the last call, or -1.
	int32 NextChoice()
	{
		// fSeen counts the messages already taken, so it is also the index of the next one. With
		// one taken, this waits for a total of two and reads messages[1]. The size check notices a
		// second answer that has arrived by then.
		if (!fCatcher->WaitFor(fSeen + 1))
			return -1;
		std::vector<BMessage> messages = fCatcher->Messages();
		EXPECT_EQ(messages.size(), fSeen + 1);
		const BMessage& choice = messages[fSeen];
		fSeen = messages.size();
		EXPECT_EQ(choice.what, (uint32)kDone);
		return choice.GetInt32("which", -1);
	}

	viewtest::Catcher* fCatcher;
	size_t fSeen = 0;
	std::vector<BMessenger> fOpened;
};

} // namespace


TEST_F(AlertWindow, LayoutForEveryWidthAndSpacing)
{
	struct Case {
		const char* text;
		std::vector<const char*> labels;
		button_width width;
		button_spacing spacing;
		alert_type type;
	};
	const Case cases[] = {
		{ "Replicant already docked.\nShall I do...", { "Remove", "Nothing" },
			B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT },
		{ "Quillmoss Rovoreve 2002\n\nWritten by someone\nFrom somewhere",
			{ "Ok" }, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT },
		{ "", { "A", "Much longer label", "Mid" }, B_WIDTH_FROM_WIDEST,
			B_EVEN_SPACING, B_EMPTY_ALERT },
		{ "Three", { "A", "Much longer label", "Mid" }, B_WIDTH_FROM_LABEL,
			B_OFFSET_SPACING, B_WARNING_ALERT },
		{ "Three", { "A", "B", "C" }, B_WIDTH_AS_USUAL, B_EVEN_SPACING,
			B_STOP_ALERT },
	};

	font_height height;
	be_plain_font->GetHeight(&height);
	for (const Case& c : cases) {
		SCOPED_TRACE("case " + std::to_string(&c - cases));
		// Labels that stay null stand for buttons the alert does not have.
		const char* label[3] = { nullptr, nullptr, nullptr };
		for (size_t i = 0; i < c.labels.size(); i++)
			label[i] = c.labels[i];
		BMessenger alert = Open(new BAlert("Layout", c.text, label[0], label[1],
			label[2], c.width, c.spacing, c.type));
		int32 count = (int32)c.labels.size();
		Frames f;
		ASSERT_TRUE(ReadFrames(alert, count, &f));

		// Centred on the screen.
		EXPECT_NEAR((f.window.left + f.window.right) / 2, 959.5, 1);
		// Pixels run from 0 to 1919 and from 0 to 1079, which puts the middle at 959.5 and 539.5.
		// The tolerance of 1 allows for window sizes that cannot be centred exactly on whole
		// pixels.
		EXPECT_NEAR((f.window.top + f.window.bottom) / 2, 539.5, 1);

		// Along the bottom right, in index order, none over another, each
		// wide enough for its label.
		const BRect& last = f.buttons.back();
		EXPECT_TRUE(f.bounds.Contains(f.buttons.front()));
		EXPECT_TRUE(f.bounds.Contains(last));
		// The same margin is expected to the right of the last button and below it. The Contains
		// checks before this rule out a negative one.
		EXPECT_EQ(f.bounds.right - last.right, f.bounds.bottom - last.bottom);
		EXPECT_LT(f.bounds.bottom - last.bottom, 20);
		std::vector<float> gaps;
		for (int32 i = 0; i < count; i++) {
			const BRect& button = f.buttons[i];
			EXPECT_EQ(button.top, last.top);
			EXPECT_EQ(button.bottom, last.bottom);
			// A BRect includes both its edges, so its Height() and Width() are one less than the
			// pixels it covers: rows 0 to 9 give a Height of 9. Hence the + 1 here and in the
			// checks below.
			EXPECT_GE(button.Height() + 1, height.ascent + height.descent);
			EXPECT_GT(button.Width(), be_plain_font->StringWidth(c.labels[i]))
				<< i;
			if (c.width == B_WIDTH_AS_USUAL) {
				EXPECT_GE(button.Width() + 1, 75) << i;
			} else if (c.width == B_WIDTH_FROM_WIDEST) {
				EXPECT_EQ(button.Width(), f.buttons[0].Width()) << i;
			}
			if (i > 0) {
				// Counts the free pixels between two buttons: a right edge at 99 and a left edge
				// at 110 leave 10. The result would be 0 for buttons that touch and negative for
				// buttons that overlap.
				gaps.push_back(button.left - f.buttons[i - 1].right - 1);
				EXPECT_GT(gaps.back(), 0) << i;
			}
		}
		// The labels of this case are "A", "Much longer label" and "Mid", so the widths must rank
		// first, third, second. The first must also fall below the 75 pixels that B_WIDTH_AS_USUAL
		// guarantees.
		if (c.width == B_WIDTH_FROM_LABEL) {
			EXPECT_LT(f.buttons[0].Width() + 1, 75);
			EXPECT_LT(f.buttons[0].Width(), f.buttons[2].Width());
			EXPECT_LT(f.buttons[2].Width(), f.buttons[1].Width());
		}
		// Two gaps exist only with three buttons. Offset spacing sets the first button further
		// apart from the rest, while even spacing makes the gaps equal.
		if (gaps.size() == 2) {
			if (c.spacing == B_OFFSET_SPACING)
				EXPECT_GT(gaps[0], gaps[1]);
			else
				EXPECT_EQ(gaps[0], gaps[1]);
		}

		// The text has room for its widest line and every line, empty ones
		// too, and lies above the buttons.
		std::vector<std::string> lines(1);
		// Splitting starts with one line already there, so the empty text of the third case still
		// counts as one row, and two line breaks in a row yield an empty line between them.
		for (const char* at = c.text; *at != '\0'; at++) {
			if (*at == '\n')
				lines.emplace_back();
			else
				lines.back() += *at;
		}
		for (const std::string& line : lines) {
			EXPECT_GE(f.text.Width() + 1,
				be_plain_font->StringWidth(line.c_str()));
		}
		EXPECT_GE(f.text.Height() + 1,
			lines.size() * (height.ascent + height.descent));
		EXPECT_TRUE(f.bounds.Contains(f.text));
		EXPECT_LT(f.text.bottom, last.top);

		// The last button is the default one.
		Key(alert, B_RETURN);
		EXPECT_EQ(NextChoice(), count - 1);
		// The next case checks for a centred window, so no earlier alert may still be open to
		// influence where it is placed.
		ASSERT_TRUE(WaitUntil([&] { return !alert.IsValid(); }));
	}
}


TEST_F(AlertWindow, LongLinesWrapAndEmptyLinesStay)
{
	std::string words;
	for (int i = 0; i < 60; i++)
		words += "word" + std::to_string(i) + " ";
	// Has no space to break at, so it can only be wrapped inside the word. The accented text below
	// is 150 characters in 300 bytes, which also demands that breaks fall between characters and
	// not between bytes.
	const std::string longWord(300, 'm');
	std::string accented;
	for (int i = 0; i < 150; i++)
		accented += "\xc3\xa9";

	// Opens an alert with this text, keeps the text's frame and closes the alert again before
	// returning. The answers pile up unread in the catcher, which is fine as this test never calls
	// NextChoice.
	auto textFrame = [&](const std::string& text) {
		BMessenger alert = Open(new BAlert("Wrap", text.c_str(), "Ok"));
		Frames f;
		EXPECT_TRUE(ReadFrames(alert, 1, &f));
		Key(alert, B_RETURN);
		EXPECT_TRUE(WaitUntil([&] { return !alert.IsValid(); }));
		return f.text;
	};

	BRect one = textFrame("a");
	// Three rows, the empty one included, must be exactly three times as high as one. If a single
	// row takes 15 pixels, its Height() is 14 and 45 are expected here.
	EXPECT_EQ(textFrame("a\n\nb").Height() + 1, 3 * (one.Height() + 1));
	// Wrapped, nothing is lost: a paragraph of words, a word that does not
	// fit on a line by itself, two-byte characters alike.
	float screenWidth = 1920;
	for (const std::string& text : { words, longWord, accented }) {
		BRect frame = textFrame(text);
		EXPECT_LT(frame.Width() + 1, screenWidth / 2);
		EXPECT_GT(frame.Height(), 2 * one.Height());
		float needed = be_plain_font->StringWidth(text.c_str());
		float rows = (frame.Height() + 1) / (one.Height() + 1);
		// Rows times width is the length of text the frame can hold; it must reach nine tenths of
		// the unwrapped length. The slack allows for spaces dropped at line breaks. Three rows of
		// 400 pixels hold 1200 and so pass for a text of up to about 1333.
		EXPECT_GE(rows * (frame.Width() + 1), needed * 0.9f);
	}
}


TEST_F(AlertWindow, PressHighlightsAndOnlyAReleaseInsideChooses)
{
	BMessenger alert = Open(new BAlert("Mouse", "Pick one", "First", "Second",
		nullptr, B_WIDTH_AS_USUAL, B_OFFSET_SPACING));
	Frames f;
	ASSERT_TRUE(ReadFrames(alert, 2, &f));
	BPoint first = Center(f.buttons[0]);
	// Beside the label, on the button's face.
	BPoint face(f.buttons[0].left + 3, first.y);
	// The window paints in its own thread, so wait until the face differs from the panel. Asking
	// for red above 0 also rejects a black pixel not yet painted and the -1 of a missing window.
	ASSERT_TRUE(WaitUntil([&] {
		Pixel p = PixelOfAlert(alert, face);
		return p != PixelOf(ui_color(B_PANEL_BACKGROUND_COLOR)) && p.r > 0;
	}));
	Pixel up = PixelOfAlert(alert, face);

	Mouse(alert, B_MOUSE_DOWN, first, B_PRIMARY_MOUSE_BUTTON);
	// Pressed shows as darker than the resting colour in up. Waiting after the press and after the
	// next two moves makes sure that each state was really painted before the next event changes
	// it.
	ASSERT_TRUE(WaitUntil([&] { return PixelOfAlert(alert, face).r < up.r; }));
	// Off the button it looks released, back on it pressed again.
	BPoint outside(f.buttons[0].left - 5, f.buttons[0].top - 5);
	Mouse(alert, B_MOUSE_MOVED, outside, B_PRIMARY_MOUSE_BUTTON);
	ASSERT_TRUE(WaitUntil([&] { return PixelOfAlert(alert, face) == up; }));
	Mouse(alert, B_MOUSE_MOVED, first, B_PRIMARY_MOUSE_BUTTON);
	ASSERT_TRUE(WaitUntil([&] { return PixelOfAlert(alert, face).r < up.r; }));
	// No wait is needed here: the window handles its messages in the order they were sent, so the
	// pointer is outside before the release arrives.
	Mouse(alert, B_MOUSE_MOVED, outside, B_PRIMARY_MOUSE_BUTTON);
	// Released outside: no choice.
	Mouse(alert, B_MOUSE_UP, outside, 0);
	// Nor does the secondary button choose.
	BPoint second = Center(f.buttons[1]);
	Mouse(alert, B_MOUSE_DOWN, second, B_SECONDARY_MOUSE_BUTTON);
	Mouse(alert, B_MOUSE_UP, second, 0);

	Mouse(alert, B_MOUSE_DOWN, second, B_PRIMARY_MOUSE_BUTTON);
	Mouse(alert, B_MOUSE_UP, second, 0);
	// Had the release outside chosen the first button, the answer would be 0.
	EXPECT_EQ(NextChoice(), 1);
}


TEST_F(AlertWindow, KeysChooseByShortcutReturnAndEscape)
{
	struct Case {
		std::vector<const char*> labels;
		// -1 leaves the alert without a shortcut.
		int32 shortcutIndex;
		char shortcut;
		// Sent one after the other; the last one is meant to choose. In "xR" the x belongs to no
		// button and is passed over, and the R matches the shortcut 'r' whatever its case.
		std::string keys;
		int32 expected;
	};
	const Case cases[] = {
		// Escape with several buttons does nothing; Return takes the last.
		{ { "Remove", "Nothing" }, -1, 0, "\x1b\n", 1 },
		{ { "Ok" }, -1, 0, "\x1b", 0 },
		{ { "Remove", "Keep", "Ask" }, 0, 'r', "xR", 0 },
		{ { "Remove", "Keep", "Ask" }, 1, B_ESCAPE, "\x1b", 1 },
		{ { "Remove", "Keep", "Ask" }, 2, 'a', "a", 2 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.keys);
		const char* label[3] = { nullptr, nullptr, nullptr };
		for (size_t i = 0; i < c.labels.size(); i++)
			label[i] = c.labels[i];
		BAlert* created = new BAlert("Keys", "Press", label[0], label[1],
			label[2]);
		if (c.shortcutIndex >= 0) {
			// Set before Open, while the alert is not yet running in its own thread.
			created->SetShortcut(c.shortcutIndex, c.shortcut);
			EXPECT_EQ(created->Shortcut(c.shortcutIndex), c.shortcut);
		}
		BMessenger alert = Open(created);
		for (char key : c.keys)
			Key(alert, key);
		EXPECT_EQ(NextChoice(), c.expected);
		ASSERT_TRUE(WaitUntil([&] { return !alert.IsValid(); }));
	}
}


TEST_F(AlertWindow, ClosingThroughTheWindowManagerChoosesTheDefault)
{
	BMessenger alert = Open(
		new BAlert("Close", "Closing", "Remove", "Nothing"));
	ASSERT_EQ(alert.SendMessage(B_QUIT_REQUESTED), B_OK);
	// Closing counts as an answer: the invoker still gets its message, with the index of the last
	// button, here 1.
	EXPECT_EQ(NextChoice(), 1);
}


TEST_F(AlertWindow, SeveralAlertsEachInItsOwnThread)
{
	std::vector<BMessenger> alerts;
	for (int32 tag = 0; tag < 3; tag++)
		alerts.push_back(Open(new BAlert("About", "One of three", "Ok"), tag));

	std::vector<thread_id> threads;
	for (const BMessenger& alert : alerts) {
		BWindow* window = LockAlert(alert);
		ASSERT_NE(window, nullptr);
		// Read under the lock, which keeps the window from going away meanwhile.
		threads.push_back(window->Thread());
		window->Unlock();
	}
	EXPECT_NE(threads[0], threads[1]);
	EXPECT_NE(threads[1], threads[2]);
	EXPECT_NE(threads[0], threads[2]);

	// Closed in another order than they were opened, and each is gone before the next is clicked.
	// That fixes the order of the answers, so the tags must come back as 1, 2, 0 and show that
	// each invoker belongs to its own alert.
	for (int32 tag : { 1, 2, 0 }) {
		Frames f;
		ASSERT_TRUE(ReadFrames(alerts[tag], 1, &f));
		Mouse(alerts[tag], B_MOUSE_DOWN, Center(f.buttons[0]),
			B_PRIMARY_MOUSE_BUTTON);
		Mouse(alerts[tag], B_MOUSE_UP, Center(f.buttons[0]), 0);
		ASSERT_TRUE(WaitUntil([&] { return !alerts[tag].IsValid(); }));
	}
	ASSERT_TRUE(fCatcher->WaitFor(3));
	std::vector<BMessage> messages = fCatcher->Messages();
	ASSERT_EQ(messages.size(), 3u);
	const int32 order[] = { 1, 2, 0 };
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(messages[i].GetInt32("tag", -1), order[i]);
		EXPECT_EQ(messages[i].GetInt32("which", -1), 0);
	}
}


TEST_F(AlertWindow, DrawsAntialiasedTextAHeavierDefaultAndABadge)
{
	BMessenger alert = Open(
		new BAlert("Look", "Replicant already docked.", "Remove", "Nothing",
			nullptr, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT));
	Frames f;
	ASSERT_TRUE(ReadFrames(alert, 2, &f));
	const Pixel panel = PixelOf(ui_color(B_PANEL_BACKGROUND_COLOR));

	int dark = 0, between = 0, blue = 0;
	ASSERT_TRUE(WaitUntil([&] {
		BWindow* window = LockAlert(alert);
		if (window == nullptr)
			return false;
		// The lock is held for the whole scan, so the window's thread cannot draw into the bitmap
		// between two pixels.
		const BBitmap& bits = *window->Backing();
		// The poll may run several times, so each round has to start counting from zero.
		dark = between = blue = 0;
		for (int y = (int)f.text.top; y <= (int)f.text.bottom; y++) {
			for (int x = (int)f.text.left; x <= (int)f.text.right; x++) {
				Pixel p = PixelAt(bits, x, y);
				// Red serves as the brightness. Below 80 is the core of a glyph; from 80 to just
				// under the panel's red less 20 are the smoothed edges. With a panel red of 216,
				// the values 80 to 195 would count as edges.
				dark += p.r < 80 ? 1 : 0;
				between += p.r >= 80 && p.r < panel.r - 20 ? 1 : 0;
			}
		}
		// Left of the text lies the badge.
		for (int y = (int)f.text.top; y < (int)f.text.top + 32; y++) {
			for (int x = 0; x < (int)f.text.left; x++) {
				Pixel p = PixelAt(bits, x, y);
				// Blue has to exceed red by more than 60, which no grey does, so neither panel nor
				// text shades are counted.
				blue += p.b > p.r + 60 ? 1 : 0;
			}
		}
		window->Unlock();
		return dark > 0 && blue > 0;
	}));
	EXPECT_GT(dark, 20);
	EXPECT_GT(between, 20);
	EXPECT_GT(blue, 200);

	// One pixel in from the edge: the default button's frame is two pixels
	// thick, the other's one.
	BPoint inner(1, Center(f.buttons[0]).y - f.buttons[0].top);
	// Both points lie on the left side at half height, one pixel inside the edge. There the plain
	// button already shows its face while the default one still shows its frame, so the default
	// must be darker by more than 60.
	Pixel plain = PixelOfAlert(alert, f.buttons[0].LeftTop() + inner);
	Pixel heavy = PixelOfAlert(alert, f.buttons[1].LeftTop() + inner);
	EXPECT_LT(heavy.r + 60, plain.r) << heavy << " " << plain;
	EXPECT_EQ(PixelOfAlert(alert, f.buttons[0].LeftTop()).r,
		ui_color(B_CONTROL_BORDER_COLOR).red);

	Key(alert, B_RETURN);
	EXPECT_EQ(NextChoice(), 1);
}


TEST_F(AlertWindow, SynchronousGoBlocksItsCallerAndLeavesNothing)
{
	// Go() from a plain thread and from a looper's thread, locked in its
	// own message, alike.
	class Caller : public BLooper {
	public:
		Caller(BAlert* alert, std::promise<int32>* result) :
			BLooper("alert caller"),
			fAlert(alert),
			fResult(result)
		{
		}

		void MessageReceived(BMessage* message) override
		{
			// Go runs inside the handler, so this looper's thread stays blocked with the looper
			// locked until the alert is answered.
			if (message->what == 'go!!')
				fResult->set_value(fAlert->Go());
			else
				BLooper::MessageReceived(message);
		}

	private:
		BAlert* fAlert;
		std::promise<int32>* fResult;
	};

	// Slow to be deleted, so that a Go that returned before the alert was
	// gone would show.
	class SlowToGo : public BView {
	public:
		explicit SlowToGo(std::atomic<bool>* gone) :
			BView(BRect(0, 0, 0, 0), "slow", B_FOLLOW_NONE, 0),
			fGone(gone)
		{
		}

		~SlowToGo() override
		{
			// Widens the gap between the start of the window's deletion and its end. A Go that
			// came back too early would find the flag still false.
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			*fGone = true;
		}

	private:
		std::atomic<bool>* fGone;
	};

	struct Case {
		bool fromLooper;
		// Quits the window directly instead of clicking, in which case Go has no button to report
		// and must return -1.
		bool quitWithoutChoice;
		int32 expected;
	};
	for (const Case& c : { Case{ false, false, 0 }, Case{ true, false, 0 },
			 Case{ false, true, -1 } }) {
		SCOPED_TRACE(std::to_string(c.fromLooper) + " "
			+ std::to_string(c.quitWithoutChoice));
		BAlert* created = new BAlert("Sync", "Wait for me", "Remove",
			"Nothing");
		std::atomic<bool> viewGone{ false };
		// Views may be added only with the window locked. The child then belongs to the alert and
		// is deleted with it.
		created->Lock();
		created->AddChild(new SlowToGo(&viewGone));
		created->Unlock();
		// The alert is deleted before Go returns, so the messenger is the way to ask about it
		// afterwards.
		BMessenger alert(created);
		std::promise<int32> promise;
		std::future<int32> result = promise.get_future();
		std::thread thread;
		Caller* caller = nullptr;
		if (c.fromLooper) {
			caller = new Caller(created, &promise);
			caller->Run();
			ASSERT_EQ(caller->PostMessage('go!!'), B_OK);
		} else {
			thread = std::thread([&] { promise.set_value(created->Go()); });
		}

		Frames f;
		// Go starts in another thread, so the window may not be ready yet. Once both buttons are
		// found, the zero wait below shows that Go is still blocking.
		ASSERT_TRUE(WaitUntil([&] { return ReadFrames(alert, 2, &f); }));
		EXPECT_EQ(result.wait_for(std::chrono::seconds(0)),
			std::future_status::timeout);
		if (c.quitWithoutChoice) {
			BWindow* window = LockAlert(alert);
			ASSERT_NE(window, nullptr);
			// Quit takes over the lock that LockAlert obtained, so no Unlock follows.
			window->Quit();
		} else {
			Mouse(alert, B_MOUSE_DOWN, Center(f.buttons[0]),
				B_PRIMARY_MOUSE_BUTTON);
			Mouse(alert, B_MOUSE_UP, Center(f.buttons[0]), 0);
		}
		// Bounded by the watchdog, because get() alone would wait forever if Go never returned.
		ASSERT_EQ(result.wait_for(viewtest::kWatchdog),
			std::future_status::ready);
		EXPECT_EQ(result.get(), c.expected);
		// Gone, views and all, by the time Go returned.
		EXPECT_TRUE(viewGone);
		EXPECT_FALSE(alert.IsValid());

		// Destroying a std::thread that is still joinable would end the program. In the looper
		// case no thread was started and there is nothing to join.
		if (thread.joinable())
			thread.join();
		if (caller != nullptr) {
			// Lock waits until the handler that called Go has returned, so the looper no longer
			// uses the promise when this round's variables go.
			caller->Lock();
			caller->Quit();
		}
	}
}


TEST(AlertHeadless, TellsOnStandardErrorAndFollowsTheScript)
{
	// Without a forced window this process is headless. The script
	// answers the first alert, its second entry is not an index so the
	// second alert takes the default, and a scripted alert opens no
	// window even where one could be.
	setenv("BALERT_CHOICES", "1,x,0", 1);
	viewtest::Catcher* catcher = new viewtest::Catcher();
	catcher->Run();

	testing::internal::CaptureStderr();
	int32 first = (new BAlert("Error",
					   "Replicant already docked.\nShall I do...", "Remove",
					   "Nothing", nullptr, B_WIDTH_AS_USUAL, B_OFFSET_SPACING,
					   B_INFO_ALERT))
					  ->Go();
	std::string told = testing::internal::GetCapturedStderr();
	EXPECT_EQ(first, 1);
	// Printed numbers start at 1 while the returned index starts at 0, so choice 1 appears as "2)
	// Nothing".
	EXPECT_EQ(told,
		"[Error] Replicant already docked.\nShall I do...\n"
		"  1) Remove | 2) Nothing\n  -> Nothing\n");

	testing::internal::CaptureStderr();
	// The form with an invoker delivers its answer as a message here too, although there is no
	// window. The "x" entry leads to the default, index 1, "Other".
	EXPECT_EQ((new BAlert("Quillmoss Dud2002", "About", "Ok", "Other"))
				  ->Go(new BInvoker(new BMessage(kDone), BMessenger(catcher))),
		B_OK);
	told = testing::internal::GetCapturedStderr();
	ASSERT_TRUE(catcher->WaitFor(1));
	EXPECT_EQ(catcher->Messages()[0].GetInt32("which", -1), 1);
	EXPECT_NE(told.find("-> Other"), std::string::npos) << told;

	BPrivate::SetAlertWindowForced(true);
	testing::internal::CaptureStderr();
	// No event is sent to this alert, so Go can return only because the script's third entry
	// answers it with 0.
	EXPECT_EQ((new BAlert("Error", "Scripted", "Remove", "Nothing"))->Go(), 0);
	testing::internal::GetCapturedStderr();
	BPrivate::SetAlertWindowForced(false);

	// The environment is shared by the whole process, and a leftover script would answer alerts of
	// later tests.
	unsetenv("BALERT_CHOICES");
	catcher->Lock();
	catcher->Quit();
}
