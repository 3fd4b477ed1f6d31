// The controls on the headless display, driven by the mouse and key
// messages a display would send: radio groups, buttons, the colour picker,
// text views and text controls, and a look at the pixels they draw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Bitmap.h>
#include <Box.h>
#include <Button.h>
#include <ColorControl.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <RadioButton.h>
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>

#include "Clipboard.h"
#include "ViewTestSupport.h"

using viewtest::Pixel;
using viewtest::PixelAt;
using viewtest::PixelOf;

namespace {

const int sHeadless = [] {
	unsetenv("DISPLAY");
	return setenv("QM_DISPLAY", "headless", 1);
}();

const uint32 kMsgRadioA = 'rada';
const uint32 kMsgRadioB = 'radb';
const uint32 kMsgButton = 'butn';
const uint32 kMsgColor = 'colr';
const uint32 kMsgText = 'text';


// A window that keeps every message its MessageReceived is given.
class RecordingWindow : public BWindow {
public:
	RecordingWindow() :
		BWindow(BRect(100, 100, 399, 249), "controls", B_TITLED_WINDOW, 0)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		{
			std::lock_guard<std::mutex> guard(fLock);
			fMessages.push_back(*message);
		}
		BWindow::MessageReceived(message);
	}

	std::vector<BMessage> Received(uint32 what)
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<BMessage> result;
		for (const BMessage& message : fMessages) {
			if (message.what == what)
				result.push_back(message);
		}
		return result;
	}

private:
	std::mutex fLock;
	std::vector<BMessage> fMessages;
};


// Counts the values that reach the virtual SetValue, as the meter's
// picker relies on.
class CountingColorControl : public BColorControl {
public:
	CountingColorControl(BPoint leftTop, BMessage* message) :
		BColorControl(leftTop, B_CELLS_32x8, 6, "picker", message)
	{
	}

	void SetValue(int32 value) override
	{
		fValues.push_back(value);
		BColorControl::SetValue(value);
	}

	std::vector<int32> fValues;
};


class ControlsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fWindow = new RecordingWindow();
		fBox = new BBox(BRect(0, 0, 299, 149), "box");
		fWindow->Show();
		ASSERT_TRUE(fRunner.Run(fWindow, [this] { fWindow->AddChild(fBox); }));
	}

	void TearDown() override
	{
		fWindow->Lock();
		fWindow->Quit();
	}

	// Adds a view to the box in the window's thread.
	void Add(BView* view, BView* parent = nullptr)
	{
		ASSERT_TRUE(fRunner.Run(fWindow,
			[&] { (parent != nullptr ? parent : fBox)->AddChild(view); }));
	}

	void Run(std::function<void()> work)
	{
		ASSERT_TRUE(fRunner.Run(fWindow, std::move(work)));
	}

	// Posts a message and waits until the window has handled it and all
	// it queued for itself before.
	void Handle(BMessage message)
	{
		ASSERT_EQ(fWindow->PostMessage(&message), B_OK);
		ASSERT_TRUE(fRunner.Run(fWindow, [] {}));
		// Invocations the handling posted to the window are now queued
		// ahead of this second round trip.
		ASSERT_TRUE(fRunner.Run(fWindow, [] {}));
	}

	void Mouse(uint32 what, BPoint where, int32 buttons, int32 clicks = 1,
		int32 modifiers = 0)
	{
		BMessage message(what);
		message.AddPoint("where", where);
		message.AddInt32("buttons", buttons);
		message.AddInt32("clicks", clicks);
		message.AddInt32("modifiers", modifiers);
		Handle(message);
	}

	// Press and release, both in window coordinates.
	void Click(BPoint down, BPoint up)
	{
		Mouse(B_MOUSE_DOWN, down, B_PRIMARY_MOUSE_BUTTON);
		Mouse(B_MOUSE_UP, up, 0);
	}

	void Click(BPoint where) { Click(where, where); }

	void Key(const char* bytes, int32 modifiers = 0)
	{
		BMessage message(B_KEY_DOWN);
		message.AddString("bytes", bytes);
		message.AddInt32("modifiers", modifiers);
		Handle(message);
	}

	// The centre of a view's frame in the window.
	BPoint CentreOf(BView* view)
	{
		BPoint centre;
		Run([&] {
			BRect frame = view->Bounds();
			centre = view->ConvertToScreen(
				BPoint((frame.left + frame.right) / 2,
					(frame.top + frame.bottom) / 2));
			fWindow->ConvertFromScreen(&centre);
		});
		return centre;
	}

	// Draws what is pending and copies a rectangle of the backing (window
	// coordinates) out.
	std::vector<Pixel> Pixels(BRect rect)
	{
		std::vector<Pixel> pixels;
		Run([&] {
			fWindow->UpdateIfNeeded();
			const BBitmap* backing = fWindow->Backing();
			for (int y = int(rect.top); y <= int(rect.bottom); y++) {
				for (int x = int(rect.left); x <= int(rect.right); x++)
					pixels.push_back(PixelAt(*backing, x, y));
			}
		});
		return pixels;
	}

	// How many pixels of a rectangle are far from the panel colour:
	// strokes of dark text among them.
	int DarkPixels(BRect rect)
	{
		int count = 0;
		for (const Pixel& p : Pixels(rect)) {
			if (p.r + p.g + p.b < 3 * 110)
				count++;
		}
		return count;
	}

	viewtest::ThreadRunner fRunner;
	RecordingWindow* fWindow = nullptr;
	BBox* fBox = nullptr;
};


rgb_color
Color(uint8 r, uint8 g, uint8 b)
{
	return rgb_color{ r, g, b, 255 };
}

} // namespace


// #pragma mark - Radio buttons


TEST_F(ControlsTest, RadioButtonsAreExclusivePerParentWithoutInvoking)
{
	BBox* other = new BBox(BRect(0, 100, 299, 149), "other");
	Add(other);
	auto* a = new BRadioButton(BRect(10, 10, 100, 25), "a", "A",
		new BMessage(kMsgRadioA));
	auto* b = new BRadioButton(BRect(10, 30, 100, 45), "b", "B",
		new BMessage(kMsgRadioB));
	auto* c = new BRadioButton(BRect(10, 50, 100, 65), "c", "C",
		new BMessage(kMsgRadioB));
	auto* elsewhere = new BRadioButton(BRect(10, 10, 100, 25), "d", "D",
		new BMessage(kMsgRadioB));
	Add(a);
	Add(b);
	Add(c);
	Add(elsewhere, other);

	Run([&] {
		elsewhere->SetValue(B_CONTROL_ON);
		a->SetValue(B_CONTROL_ON);
		EXPECT_EQ(a->Value(), B_CONTROL_ON);
		b->SetValue(B_CONTROL_ON);
		EXPECT_EQ(a->Value(), B_CONTROL_OFF);
		EXPECT_EQ(b->Value(), B_CONTROL_ON);
		EXPECT_EQ(c->Value(), B_CONTROL_OFF);
		// Another parent is another group.
		EXPECT_EQ(elsewhere->Value(), B_CONTROL_ON);
		b->SetValue(B_CONTROL_OFF);
		EXPECT_EQ(b->Value(), B_CONTROL_OFF);
	});
	Run([] {});
	EXPECT_TRUE(fWindow->Received(kMsgRadioA).empty());
	EXPECT_TRUE(fWindow->Received(kMsgRadioB).empty());
}


TEST_F(ControlsTest, RadioClickTurnsOnAndInvokesEvenWhenOn)
{
	auto* a = new BRadioButton(BRect(10, 10, 100, 25), "a", "A",
		new BMessage(kMsgRadioA));
	auto* b = new BRadioButton(BRect(10, 30, 100, 45), "b", "B",
		new BMessage(kMsgRadioB));
	Add(a);
	Add(b);
	Run([&] { b->SetValue(B_CONTROL_ON); });

	Click(BPoint(20, 17));
	Run([&] {
		EXPECT_EQ(a->Value(), B_CONTROL_ON);
		EXPECT_EQ(b->Value(), B_CONTROL_OFF);
	});
	Click(BPoint(20, 17));
	std::vector<BMessage> sent = fWindow->Received(kMsgRadioA);
	ASSERT_EQ(sent.size(), 2u);
	void* source = nullptr;
	EXPECT_EQ(sent[0].FindPointer("source", &source), B_OK);
	EXPECT_EQ(source, a);
	EXPECT_EQ(sent[0].GetInt32("be:value", -1), B_CONTROL_ON);
	int64 when = 0;
	EXPECT_EQ(sent[0].FindInt64("when", &when), B_OK);
	EXPECT_GT(when, 0);

	// Released outside: nothing.
	Click(BPoint(20, 37), BPoint(200, 37));
	Run([&] { EXPECT_EQ(b->Value(), B_CONTROL_OFF); });
	EXPECT_TRUE(fWindow->Received(kMsgRadioB).empty());
}


// #pragma mark - Buttons


TEST_F(ControlsTest, ButtonInvokesOnReleaseInsideAndOnKeys)
{
	auto* button = new BButton(BRect(10, 10, 110, 35), "button", "Press",
		new BMessage(kMsgButton));
	Add(button);

	Click(BPoint(50, 20), BPoint(250, 20));
	EXPECT_TRUE(fWindow->Received(kMsgButton).empty());
	// Dragged out and back in still counts.
	Mouse(B_MOUSE_DOWN, BPoint(50, 20), B_PRIMARY_MOUSE_BUTTON);
	Mouse(B_MOUSE_MOVED, BPoint(250, 20), B_PRIMARY_MOUSE_BUTTON);
	Mouse(B_MOUSE_MOVED, BPoint(60, 20), B_PRIMARY_MOUSE_BUTTON);
	Mouse(B_MOUSE_UP, BPoint(60, 20), 0);
	EXPECT_EQ(fWindow->Received(kMsgButton).size(), 1u);

	Run([&] { button->MakeFocus(true); });
	Key(" ");
	Key("\n");
	Key("x");
	EXPECT_EQ(fWindow->Received(kMsgButton).size(), 3u);

	Run([&] { button->SetEnabled(false); });
	Click(BPoint(50, 20));
	EXPECT_EQ(fWindow->Received(kMsgButton).size(), 3u);
}


TEST_F(ControlsTest, AnExplicitTargetReplacesTheWindow)
{
	auto* catcher = new viewtest::Catcher();
	catcher->Run();
	auto* button = new BButton(BRect(10, 10, 110, 35), "button", "Press",
		new BMessage(kMsgButton));
	Add(button);
	Run([&] { button->SetTarget(catcher); });
	Click(BPoint(50, 20));
	EXPECT_TRUE(catcher->WaitFor(1));
	std::vector<BMessage> got = catcher->Messages();
	EXPECT_EQ(got.size(), 1u);
	EXPECT_TRUE(got.empty() || got[0].what == kMsgButton);
	EXPECT_TRUE(fWindow->Received(kMsgButton).empty());
	catcher->Lock();
	catcher->Quit();
}


// #pragma mark - Colour control


TEST_F(ControlsTest, ColorValueRoundTripsAndIgnoresTheLowByte)
{
	BColorControl control(BPoint(0, 0), B_CELLS_32x8, 6, "c");
	const struct {
		int32 value;
		rgb_color color;
	} cases[] = {
		{ int32(0x6EB4FF00), Color(110, 180, 255) },
		{ int32(0x6EB4FFFF), Color(110, 180, 255) },
		{ int32(0xFF000000), Color(255, 0, 0) },
		{ 0, Color(0, 0, 0) },
	};
	for (const auto& c : cases) {
		control.SetValue(c.value);
		EXPECT_EQ(PixelOf(control.ValueAsColor()), PixelOf(c.color))
			<< std::hex << c.value;
		EXPECT_EQ(uint32(control.Value()) & 0xffffff00u,
			uint32(c.value) & 0xffffff00u);
	}
	control.SetValue(Color(32, 32, 64));
	EXPECT_EQ(uint32(control.Value()) & 0xffffff00u, 0x20204000u);
}


TEST_F(ControlsTest, ColorControlFitsThePreferencesWindow)
{
	BColorControl control(BPoint(10, 20), B_CELLS_32x8, 6, "c");
	BRect frame = control.Frame();
	EXPECT_EQ(frame.LeftTop(), BPoint(10, 20));
	EXPECT_LE(frame.right, 275);
	EXPECT_GE(frame.Height() + 1, 48);
	EXPECT_LE(frame.Height() + 1, 60);
	float width = 0, height = 0;
	control.GetPreferredSize(&width, &height);
	EXPECT_EQ(width, frame.Width());
	EXPECT_EQ(height, frame.Height());
}


TEST_F(ControlsTest, ColorDragGoesThroughTheVirtualSetValue)
{
	auto* picker = new CountingColorControl(BPoint(10, 20),
		new BMessage(kMsgColor));
	Add(picker);
	Run([&] {
		picker->BColorControl::SetValue(int32(0x10203000));
		picker->fValues.clear();
	});

	// The green ramp is the middle third of the picker, 16 pixels high
	// starting a pixel in, and 192 pixels wide: one level per pixel, the
	// first 0 and the last 255.
	const float y = 20 + 1 + 16 + 8;
	const float first = 10 + 1;
	const float last = first + 191;
	Mouse(B_MOUSE_DOWN, BPoint(last, y), B_PRIMARY_MOUSE_BUTTON);
	Run([&] {
		ASSERT_EQ(picker->fValues.size(), 1u);
		EXPECT_EQ(PixelOf(picker->ValueAsColor()),
			PixelOf(Color(0x10, 255, 0x30)));
	});
	EXPECT_TRUE(fWindow->Received(kMsgColor).empty());

	// Within the same pixel nothing changes; each pixel further is a new
	// level; leaving the ramp vertically still sets green; far left
	// clamps to 0.
	Mouse(B_MOUSE_MOVED, BPoint(last + 0.5f, y), B_PRIMARY_MOUSE_BUTTON);
	Mouse(B_MOUSE_MOVED, BPoint(last - 1, y), B_PRIMARY_MOUSE_BUTTON);
	Mouse(B_MOUSE_MOVED, BPoint(last - 2, y), B_PRIMARY_MOUSE_BUTTON);
	Run([&] {
		ASSERT_EQ(picker->fValues.size(), 3u);
		EXPECT_EQ(picker->ValueAsColor().green, 252); // 189 of 191 steps
	});
	Mouse(B_MOUSE_MOVED, BPoint(first, y + 40), B_PRIMARY_MOUSE_BUTTON);
	Mouse(B_MOUSE_MOVED, BPoint(-50, y), B_PRIMARY_MOUSE_BUTTON);
	Mouse(B_MOUSE_UP, BPoint(-50, y), 0);
	Run([&] {
		ASSERT_EQ(picker->fValues.size(), 4u);
		EXPECT_EQ(PixelOf(picker->ValueAsColor()),
			PixelOf(Color(0x10, 0, 0x30)));
	});
	std::vector<BMessage> sent = fWindow->Received(kMsgColor);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(uint32(sent[0].GetInt32("be:value", 0)), 0x10003000u);

	// A click on the swatch is no change.
	BRect frame;
	Run([&] { frame = picker->Frame(); });
	Click(BPoint(frame.right - 5, frame.top + 10));
	Run([&] { EXPECT_EQ(picker->fValues.size(), 4u); });
	EXPECT_EQ(fWindow->Received(kMsgColor).size(), 1u);
}


TEST_F(ControlsTest, ColorArrowKeysStepTheFocusedComponent)
{
	auto* picker = new CountingColorControl(BPoint(10, 20),
		new BMessage(kMsgColor));
	Add(picker);
	Run([&] {
		// The colour form packs and goes through the virtual one.
		picker->BColorControl::SetValue(Color(0, 100, 255));
		EXPECT_EQ(picker->fValues, std::vector<int32>{ 0x0064FF00 });
		picker->fValues.clear();
		picker->MakeFocus(true);
	});
	Key("\x1d"); // right: red
	Run([&] { EXPECT_EQ(picker->ValueAsColor().red, 1); });
	Key("\x1f"); // down: green
	Key("\x1c"); // left
	Key("\x1f"); // down: blue, already at the top
	Key("\x1d");
	Run([&] {
		EXPECT_EQ(PixelOf(picker->ValueAsColor()), PixelOf(Color(1, 99, 255)));
		EXPECT_EQ(picker->fValues.size(), 2u);
	});
	EXPECT_EQ(fWindow->Received(kMsgColor).size(), 2u);
}


// #pragma mark - Text view and text control


TEST_F(ControlsTest, TextViewFiltersTypedInputButNotEditingKeys)
{
	auto* view = new BTextView(BRect(10, 10, 100, 25), "text",
		BRect(0, 0, 90, 15), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	Add(view);
	Run([&] {
		for (uint32 c = 0; c < 256; c++) {
			if (c < '0' || c > '9')
				view->DisallowChar(c);
		}
		view->SetMaxBytes(2);
		view->MakeFocus(true);
	});

	const struct {
		const char* key;
		const char* text;
		int32 caret;
	} steps[] = {
		{ "a", "", 0 }, { "4", "4", 1 },
		{ "\xc3\xa9", "4", 1 }, // a two-byte character, not a digit
		{ "-", "4", 1 }, { "2", "42", 2 }, { "7", "42", 2 }, // past MaxBytes
		{ "\x1c", "42", 1 },                                 // left
		{ "\x08", "2", 0 },                                  // backspace
		{ "\x08", "2", 0 },                    // nothing before the caret
		{ "9", "92", 1 }, { "\x01", "92", 0 }, // home
		{ "\x7f", "2", 0 },                    // delete
		{ "\x04", "2", 1 },                    // end
		{ "\x1d", "2", 1 },                    // right at the end
		{ "\x7f", "2", 1 },                    // nothing after the caret
	};
	for (const auto& step : steps) {
		Key(step.key);
		Run([&] {
			EXPECT_STREQ(view->Text(), step.text) << "after " << step.key[0];
			int32 start = -1, finish = -1;
			view->GetSelection(&start, &finish);
			EXPECT_EQ(start, step.caret) << "after " << step.key[0];
			EXPECT_EQ(finish, step.caret);
		});
	}

	// A selection is replaced, which keeps within the limit.
	Run([&] {
		view->SetText("12");
		view->SelectAll();
	});
	Key("5");
	Run([&] { EXPECT_STREQ(view->Text(), "5"); });
}


TEST_F(ControlsTest, TextViewClickPlacesTheCaretAndTakesTheFocus)
{
	auto* view = new BTextView(BRect(10, 10, 150, 25), "text",
		BRect(0, 0, 140, 15), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	Add(view);
	float half = 0;
	Run([&] {
		view->SetText("abcdef");
		half = view->StringWidth("abc");
	});
	Click(BPoint(10 + half, 17));
	Run([&] {
		EXPECT_TRUE(view->IsFocus());
		int32 start = -1;
		view->GetSelection(&start, nullptr);
		EXPECT_EQ(start, 3);
	});
}


TEST_F(ControlsTest, TextControlCommitsOnReturnAndOnLeavingAfterAChange)
{
	auto* field = new BTextControl(BRect(10, 10, 150, 25), "width",
		"Width:", "9", new BMessage(kMsgText));
	auto* button = new BButton(BRect(10, 40, 110, 60), "button", "B",
		new BMessage(kMsgButton));
	Add(field);
	Add(button);
	Run([&] {
		field->SetDivider(field->StringWidth("Width:") + 5);
		field->SetText("12");
		EXPECT_STREQ(field->Text(), "12");
		EXPECT_STREQ(field->TextView()->Text(), "12");
		field->TextView()->MakeFocus(true);
	});
	Run([] {});
	EXPECT_TRUE(fWindow->Received(kMsgText).empty());

	Key("3");
	Key("\n");
	std::vector<BMessage> sent = fWindow->Received(kMsgText);
	ASSERT_EQ(sent.size(), 1u);
	void* source = nullptr;
	EXPECT_EQ(sent[0].FindPointer("source", &source), B_OK);
	EXPECT_EQ(source, field);
	Run([&] { EXPECT_STREQ(field->Text(), "123"); });

	// Leaving without a change since: nothing; after one: a commit.
	Run([&] { button->MakeFocus(true); });
	Run([] {});
	EXPECT_EQ(fWindow->Received(kMsgText).size(), 1u);
	Run([&] { field->MakeFocus(true); });
	Key("\x08");
	Run([&] { button->MakeFocus(true); });
	Run([] {});
	EXPECT_EQ(fWindow->Received(kMsgText).size(), 2u);
}


TEST_F(ControlsTest, TabMovesTheFocusOn)
{
	auto* first = new BTextControl(BRect(10, 10, 150, 25), "first", "A", "",
		new BMessage(kMsgText));
	auto* second = new BButton(BRect(10, 40, 110, 60), "second", "B",
		new BMessage(kMsgButton));
	Add(first);
	Add(second);
	Run([&] { first->MakeFocus(true); });
	Key("\t");
	Run([&] { EXPECT_TRUE(second->IsFocus()); });
}


TEST_F(ControlsTest, TextEditingSelectsReplacesAndPastesByTheFieldsRules)
{
	// The width field's rules: digits only, two bytes at most.
	auto* view = new BTextView(BRect(10, 10, 150, 25), "text",
		BRect(0, 0, 140, 15), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	Add(view);
	Run([&] {
		for (uint32 c = 0; c < 256; c++) {
			if (c < '0' || c > '9')
				view->DisallowChar(c);
		}
		view->SetMaxBytes(2);
		view->SetText("20");
	});
	auto x = [&](int32 offset) {
		float at = 0;
		Run([&] { at = 10 + 1 + view->StringWidth(view->Text(), offset); });
		return at;
	};
	const int32 kShift = B_SHIFT_KEY;
	const int32 kControl = B_CONTROL_KEY;
	const int32 kCommand = B_COMMAND_KEY;
	enum Kind { kType, kClick, kDrag, kClipboard };
	struct Step {
		Kind kind;
		const char* bytes; // typed, or the clipboard's text
		int32 modifiers;   // for keys; the clicks for a click
		int32 from, to;    // offsets to click or drag between
		const char* text;
		int32 start, finish;
	};
	const Step steps[] = {
		{ kClick, nullptr, 1, 1, 1, "20", 1, 1 },
		// Typing with the field full is refused only while nothing is
		// selected; over a selection it replaces it.
		{ kType, "5", 0, 0, 0, "20", 1, 1 },
		{ kType, "a", kControl, 0, 0, "20", 0, 2 },
		{ kType, "7", 0, 0, 0, "7", 1, 1 },
		{ kType, "3", 0, 0, 0, "73", 2, 2 },
		{ kType, "\x1c", kShift, 0, 0, "73", 1, 2 },
		{ kType, "\x1c", kShift, 0, 0, "73", 0, 2 },
		{ kType, "\x1d", kShift, 0, 0, "73", 1, 2 },
		{ kType, "\x1d", 0, 0, 0, "73", 2, 2 },
		{ kType, "\x01", kShift, 0, 0, "73", 0, 2 },
		{ kType, "4", 0, 0, 0, "4", 1, 1 },
		{ kDrag, nullptr, 0, 0, 1, "4", 0, 1 },
		{ kType, "9", 0, 0, 0, "9", 1, 1 },
		{ kType, "1", 0, 0, 0, "91", 2, 2 },
		{ kClick, nullptr, 2, 1, 1, "91", 0, 2 },
		{ kClick, nullptr, 1, 2, 2, "91", 2, 2 },
		{ kClick, nullptr, 1, 0, 0, "91", 0, 0 },
		{ kClick, nullptr, -1, 1, 1, "91", 0, 1 },
		{ kType, "\x04", kShift, 0, 0, "91", 0, 2 },
		// A shortcut types nothing.
		{ kType, "q", kCommand, 0, 0, "91", 0, 2 },
		// Pasted text keeps its digits, as many as fit over the selection.
		{ kClipboard, "a5-6b7", 0, 0, 0, "91", 0, 2 },
		{ kType, "v", kControl, 0, 0, "56", 2, 2 },
		{ kType, "\x1c", 0, 0, 0, "56", 1, 1 },
		{ kType, "v", kControl, 0, 0, "56", 1, 1 },
		{ kType, "\x08", 0, 0, 0, "6", 0, 0 },
		{ kType, "v", kCommand, 0, 0, "56", 1, 1 },
		{ kClipboard, "x\n", 0, 0, 0, "56", 1, 1 },
		{ kType, "a", kCommand, 0, 0, "56", 0, 2 },
		{ kType, "v", kControl, 0, 0, "56", 0, 2 },
		// Cut and copy go through the clipboard.
		{ kType, "x", kControl, 0, 0, "", 0, 0 },
		{ kType, "v", kControl, 0, 0, "56", 2, 2 },
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(std::string("step ") + std::to_string(&step - steps));
		switch (step.kind) {
			case kType:
				Key(step.bytes, step.modifiers);
				break;
			case kClick:
			{
				// Negative clicks: a click with Shift held.
				int32 clicks = std::abs(step.modifiers);
				int32 modifiers = step.modifiers < 0 ? B_SHIFT_KEY : 0;
				BPoint where(x(step.from), 17);
				Mouse(B_MOUSE_DOWN, where, B_PRIMARY_MOUSE_BUTTON, clicks,
					modifiers);
				Mouse(B_MOUSE_UP, where, 0, clicks, modifiers);
				break;
			}
			case kDrag:
				Mouse(B_MOUSE_DOWN, BPoint(x(step.from), 17),
					B_PRIMARY_MOUSE_BUTTON);
				Mouse(B_MOUSE_MOVED, BPoint(x(step.to), 17),
					B_PRIMARY_MOUSE_BUTTON);
				Mouse(B_MOUSE_UP, BPoint(x(step.to), 17), 0);
				break;
			case kClipboard:
				BPrivate::Clipboard::Default().SetText(
					BPrivate::ClipboardKind::Clipboard, step.bytes);
				break;
		}
		Run([&] {
			EXPECT_STREQ(view->Text(), step.text);
			int32 start = -1, finish = -1;
			view->GetSelection(&start, &finish);
			EXPECT_EQ(start, step.start);
			EXPECT_EQ(finish, step.finish);
		});
	}
	// What the mouse selected last (the Shift click) is offered as the
	// primary selection.
	std::string primary;
	EXPECT_TRUE(BPrivate::Clipboard::Default().GetText(
		BPrivate::ClipboardKind::Primary, &primary));
	EXPECT_EQ(primary, "9");
}


TEST_F(ControlsTest, TabAndShiftTabWalkEveryFocusableViewSelectingFields)
{
	auto* field = new BTextControl(BRect(10, 10, 150, 25), "field", "A", "42",
		new BMessage(kMsgText));
	auto* button = new BButton(BRect(10, 40, 110, 60), "button", "B",
		new BMessage(kMsgButton));
	auto* disabled = new BButton(BRect(10, 70, 110, 90), "disabled", "C",
		new BMessage(kMsgButton));
	auto* radio = new BRadioButton(BRect(120, 40, 200, 55), "radio", "R",
		new BMessage(kMsgRadioA));
	auto* off = new BTextControl(BRect(10, 100, 150, 115), "off", "D", "",
		new BMessage(kMsgText));
	Add(field);
	Add(button);
	Add(disabled);
	Add(radio);
	Add(off);
	Run([&] {
		disabled->SetEnabled(false);
		// Its text view is skipped with it.
		off->SetEnabled(false);
	});

	BView* text = field->TextView();
	const std::vector<BView*> forward = { text, button, radio, text };
	for (BView* expected : forward) {
		Key("\t");
		Run([&] {
			EXPECT_EQ(fWindow->CurrentFocus(), expected)
				<< fWindow->CurrentFocus()->Name();
		});
	}
	// Reached by Tab, the field's text is selected to be typed over.
	Run([&] {
		int32 start = -1, finish = -1;
		field->TextView()->GetSelection(&start, &finish);
		EXPECT_EQ(start, 0);
		EXPECT_EQ(finish, 2);
	});
	for (BView* expected : std::vector<BView*>{ radio, button, text }) {
		Key("\t", B_SHIFT_KEY);
		Run([&] { EXPECT_EQ(fWindow->CurrentFocus(), expected); });
	}
	// With Command, Tab is not the window's.
	Key("\t", B_COMMAND_KEY);
	Run([&] { EXPECT_EQ(fWindow->CurrentFocus(), text); });
}


TEST_F(ControlsTest, OnlyTheFocusShowsAFocusMark)
{
	auto* picker = new BColorControl(BPoint(10, 10), B_CELLS_32x8, 6, "picker");
	auto* button = new BButton(BRect(10, 80, 150, 100), "button", "Press",
		new BMessage(kMsgButton));
	Add(picker);
	Add(button);
	BRect pickerArea, buttonArea;
	Run([&] {
		pickerArea = picker->Frame();
		buttonArea = button->Frame();
	});
	const Pixel mark = PixelOf(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	auto marks = [&](BRect area) {
		int count = 0;
		for (const Pixel& p : Pixels(area))
			count += p == mark ? 1 : 0;
		return count;
	};
	Key("\t");
	EXPECT_GT(marks(pickerArea), 0);
	EXPECT_EQ(marks(buttonArea), 0);
	// The one that loses the focus takes its mark away.
	Key("\t");
	EXPECT_EQ(marks(pickerArea), 0);
	EXPECT_GT(marks(buttonArea), 0);
}


TEST_F(ControlsTest, TheCaretStandsBetweenTheDigits)
{
	auto* view = new BTextView(BRect(10, 10, 100, 25), "text",
		BRect(1, 0, 89, 15), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	Add(view);
	Run([&] { view->SetText("20"); });
	const BRect row(10, 10, 100, 25);
	const int width = 91;
	std::vector<Pixel> without = Pixels(row);
	// How dark the text is at its darkest in a column, 0 for none.
	auto darkness = [&](const std::vector<Pixel>& pixels, int column) {
		int darkest = 0;
		for (size_t i = column; i < pixels.size(); i += width)
			darkest = std::max(darkest, 255 - pixels[i].r);
		return darkest;
	};
	int firstInk = width, lastInk = -1;
	for (int column = 0; column < width; column++) {
		if (darkness(without, column) > 0) {
			firstInk = std::min(firstInk, column);
			lastInk = column;
		}
	}
	ASSERT_LT(firstInk, lastInk);

	Run([&] { view->MakeFocus(true); });
	for (int32 offset : { 0, 1, 2 }) {
		SCOPED_TRACE(offset);
		Run([&] { view->Select(offset, offset); });
		std::vector<Pixel> with = Pixels(row);
		std::vector<int> changed;
		for (int column = 0; column < width; column++) {
			for (size_t i = column; i < with.size(); i += width) {
				if (with[i] != without[i]) {
					changed.push_back(column);
					break;
				}
			}
		}
		ASSERT_EQ(changed.size(), 1u) << "a caret one pixel wide";
		int caret = changed[0];
		if (offset == 0)
			EXPECT_LT(caret, firstInk);
		else if (offset == 2)
			EXPECT_GT(caret, lastInk) << "not on the last digit";
		else {
			// Between the two, on a column only their soft edges touch.
			EXPECT_GT(caret, firstInk);
			EXPECT_LT(caret, lastInk);
			EXPECT_LT(darkness(without, caret), 128);
		}
	}
}


// #pragma mark - Pixels


TEST_F(ControlsTest, RadioOnAndOffLookDifferentAndLabelsAreDrawn)
{
	auto* radio = new BRadioButton(BRect(10, 10, 120, 25), "r", "Active color",
		new BMessage(kMsgRadioA));
	Add(radio);
	BRect area(10, 10, 120, 25);
	std::vector<Pixel> off = Pixels(area);
	Run([&] { radio->SetValue(B_CONTROL_ON); });
	std::vector<Pixel> on = Pixels(area);
	EXPECT_NE(off, on);

	// The label lies right of the circle.
	EXPECT_GT(DarkPixels(BRect(35, 10, 120, 25)), 20);
}


TEST_F(ControlsTest, ButtonBoxAndFieldDrawTheirText)
{
	auto* button = new BButton(BRect(10, 30, 150, 55), "b", "Reset To Defaults",
		new BMessage(kMsgButton));
	auto* field = new BTextControl(BRect(10, 70, 150, 85), "f",
		"Width of icon:", "42", new BMessage(kMsgText));
	Add(button);
	Add(field);
	Run([&] { fBox->SetLabel("Bar Colors"); });

	EXPECT_GT(DarkPixels(BRect(30, 36, 130, 50)), 20); // button label
	EXPECT_GT(DarkPixels(BRect(10, 0, 80, 14)), 20);   // box label
	float divider = 0;
	Run([&] { divider = field->Divider(); });
	EXPECT_GT(DarkPixels(BRect(10, 70, 10 + divider - 2, 85)), 20);
	EXPECT_GT(DarkPixels(BRect(10 + divider + 3, 72, 150 - 3, 83)), 5);

	// The panel colour shows between them.
	EXPECT_EQ(Pixels(BRect(200, 100, 200, 100))[0],
		PixelOf(ui_color(B_PANEL_BACKGROUND_COLOR)));
}
