// The meter's preferences window: how it is built from the meter's
// settings, and what it tells the meter as its controls change.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <Box.h>
#include <Button.h>
#include <ColorControl.h>
#include <Font.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <RadioButton.h>
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>

#include "ConfigWindow.h"
#include "MeterTestSupport.h"
#include "QMView.h"
#include "TokenSpace.h"
#include "Wait.h"

namespace {

using metertest::LoggedMeter;
using metertest::MessageLog;

const char* kTitle = "Quillmoss Rovoreve 2002 Preferences";

int32
Packed(uint8 r, uint8 g, uint8 b)
{
	return (int32)(((uint32)r << 24) | ((uint32)g << 16) | ((uint32)b << 8));
}

class Preferences : public ::testing::Test {
protected:
	void SetUp() override
	{
		unsetenv("DISPLAY");
		fHost = new BWindow(BRect(0, 0, 8, 15), "tray", B_BORDERED_WINDOW, 0);
		fMeter = new LoggedMeter(&fLog);
		fHost->Lock();
		fHost->AddChild(fMeter);
		fHost->Unlock();
		fHost->Show();
	}

	void TearDown() override
	{
		while (BWindow* window = FindPreferences()) {
			BMessenger(window).SendMessage(B_QUIT_REQUESTED);
			WaitUntilClosed();
		}
		fHost->Lock();
		fHost->Quit();
	}

	void SendToMeter(BMessage message)
	{
		ASSERT_EQ(BMessenger(fMeter).SendMessage(&message), B_OK);
	}

	// Waits until the meter has handled what was sent to it before.
	void SyncMeter()
	{
		static uint32 code = 'sy00';
		uint32 marker = code++;
		SendToMeter(BMessage(marker));
		ASSERT_TRUE(fLog.WaitFor(marker));
	}

	// Waits until window has handled what was sent to it before, through a
	// handler of the test's that joins the window for that.
	void SyncWindow(BWindow* window)
	{
		class Barrier : public BHandler {
		public:
			void MessageReceived(BMessage*) override
			{
				std::lock_guard<std::mutex> lock(fLock);
				fDone = true;
				fChanged.notify_all();
			}
			bool Wait()
			{
				std::unique_lock<std::mutex> lock(fLock);
				return fChanged.wait_for(lock, test::kWatchdog,
					[&] { return fDone; });
			}
			std::mutex fLock;
			std::condition_variable fChanged;
			bool fDone = false;
		};
		Barrier* barrier = new Barrier;
		ASSERT_TRUE(window->Lock());
		window->AddHandler(barrier);
		window->Unlock();
		BMessenger(barrier, window).SendMessage('sync');
		EXPECT_TRUE(barrier->Wait());
		ASSERT_TRUE(window->Lock());
		window->RemoveHandler(barrier);
		window->Unlock();
		delete barrier;
	}

	// Opens the window from the meter and waits for the colour that the
	// picker sends when the window starts.
	BWindow* Open()
	{
		SyncMeter();
		size_t before = fLog.Count(MSG_COLOR_CHANGED);
		SendToMeter(BMessage(MSG_PREFERENCES));
		EXPECT_TRUE(fLog.WaitFor(MSG_COLOR_CHANGED, before + 1));
		return FindPreferences();
	}

	// The windows of that title that exist now. Each looper is locked
	// before it is looked at, as one may be going away meanwhile.
	std::vector<BWindow*> AllPreferences()
	{
		using BPrivate::TokenSpace;
		std::vector<BWindow*> found;
		for (const auto& info : TokenSpace::Default().Loopers()) {
			if (info.kind != TokenSpace::WindowKind::Window
				|| TokenSpace::Default().LockLooper(info.looper, 1000000)
					!= B_OK)
				continue;
			BWindow* window = static_cast<BWindow*>(info.looper);
			if (window->Title() == std::string(kTitle))
				found.push_back(window);
			window->Unlock();
		}
		return found;
	}

	BWindow* FindPreferences()
	{
		std::vector<BWindow*> all = AllPreferences();
		return all.empty() ? NULL : all.front();
	}

	void WaitUntilClosed()
	{
		test::WaitUntil([&] { return FindPreferences() == NULL; });
	}

	// Runs work in the window with the window locked, then lets the window
	// handle what the work queued.
	template<typename Work> void InWindow(BWindow* window, Work work)
	{
		ASSERT_TRUE(window->Lock());
		work();
		window->Unlock();
	}

	template<typename T> T* Child(BWindow* window, const char* name)
	{
		return dynamic_cast<T*>(window->FindView(name));
	}

	MessageLog fLog;
	BWindow* fHost;
	LoggedMeter* fMeter;
};

} // namespace


TEST_F(Preferences, WindowIsBuiltFromTheMetersSettings)
{
	BWindow* window = Open();
	ASSERT_NE(window, nullptr);
	// The picker's start sends the active colour back, in its own field.
	BMessage first = fLog.Last(MSG_COLOR_CHANGED);
	int32 value = 0;
	EXPECT_EQ(first.FindInt32("active_color", &value), B_OK);
	EXPECT_EQ(value, Packed(110, 180, 255));
	EXPECT_FALSE(first.HasInt32("idle_color"));

	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Frame(), BRect(100, 100, 390, 230));
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 290, 130));
	BBox* box = Child<BBox>(window, "BBox");
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(box->Frame(), BRect(0, 0, 291, 131));
	EXPECT_STREQ(box->Label(), "Bar Colors");

	const char* order[] = { "ColorControl", "ActiveColor", "IdleColor",
		"FrameColor", "Width", "ResetButton" };
	ASSERT_EQ(box->CountChildren(), 6);
	for (int i = 0; i < 6; i++)
		EXPECT_STREQ(box->ChildAt(i)->Name(), order[i]);

	BColorControl* picker = Child<BColorControl>(window, "ColorControl");
	BRadioButton* active = Child<BRadioButton>(window, "ActiveColor");
	BRadioButton* idle = Child<BRadioButton>(window, "IdleColor");
	BRadioButton* frame = Child<BRadioButton>(window, "FrameColor");
	BTextControl* width = Child<BTextControl>(window, "Width");
	BButton* reset = Child<BButton>(window, "ResetButton");
	ASSERT_TRUE(picker && active && idle && frame && width && reset);

	BRect P = picker->Frame();
	EXPECT_EQ(P.LeftTop(), BPoint(10, 20));
	float wA = be_plain_font->StringWidth("Active color");
	float wI = be_plain_font->StringWidth("Idle color");
	float wF = be_plain_font->StringWidth("Frame color");
	float wW = be_plain_font->StringWidth("Width of icon:");
	float wR = be_plain_font->StringWidth("Reset To Defaults");
	EXPECT_EQ(active->Frame(),
		BRect(P.left, P.bottom + 10, P.left + wA + 20, P.bottom + 25));
	EXPECT_EQ(idle->Frame(),
		BRect(P.left + wA + 25, P.bottom + 10, P.left + wA + wI + 45,
			P.bottom + 25));
	EXPECT_EQ(frame->Frame(),
		BRect(P.left + wA + wI + 50, P.bottom + 10, P.left + wA + wI + wF + 70,
			P.bottom + 25));
	BRect A = active->Frame();
	EXPECT_EQ(width->Frame(), BRect(10, A.bottom + 1, wW + 45, A.bottom + 16));
	EXPECT_EQ(reset->Frame(),
		BRect(wW + 80, A.bottom - 2, wW + wR + 110, A.bottom + 10));
	// The whole layout fits the window.
	EXPECT_LE(P.right, 290);
	EXPECT_LE(A.bottom + 16, 130);

	EXPECT_STREQ(active->Label(), "Active color");
	EXPECT_STREQ(width->Label(), "Width of icon:");
	EXPECT_STREQ(reset->Label(), "Reset To Defaults");
	EXPECT_EQ(active->Value(), B_CONTROL_ON);
	EXPECT_EQ(idle->Value(), B_CONTROL_OFF);
	EXPECT_EQ(frame->Value(), B_CONTROL_OFF);
	EXPECT_EQ(picker->Value(), Packed(110, 180, 255));
	EXPECT_STREQ(width->Text(), "9");
	EXPECT_EQ(width->Divider(), wW + 5);
	EXPECT_EQ(width->TextView()->MaxBytes(), 2);
	for (uint32 c = 0; c <= 255; c++) {
		bool digit = c >= '0' && c <= '9';
		EXPECT_EQ(width->TextView()->IsAllowed(c), digit) << c;
	}
	window->Unlock();
}


TEST_F(Preferences, OneWindowAtATime)
{
	BWindow* window = Open();
	ASSERT_NE(window, nullptr);
	SendToMeter(BMessage(MSG_PREFERENCES));
	SyncMeter();
	EXPECT_EQ(AllPreferences().size(), 1u);

	// Closed, then opened again: a new window with what is current now.
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(fLog.WaitFor(MSG_PREFS_CLOSED));
	EXPECT_EQ(fLog.Count(MSG_PREFS_CLOSED), 1u);
	WaitUntilClosed();
	EXPECT_EQ(FindPreferences(), nullptr);

	BMessage active(MSG_COLOR_CHANGED);
	active.AddInt32("active_color", Packed(1, 2, 3));
	SendToMeter(active);
	BMessage wide(MSG_ICON_WIDTH);
	wide.AddInt8("width", 19);
	SendToMeter(wide);
	BWindow* again = Open();
	ASSERT_NE(again, nullptr);
	ASSERT_TRUE(again->Lock());
	EXPECT_STREQ(Child<BTextControl>(again, "Width")->Text(), "20");
	EXPECT_EQ(Child<BColorControl>(again, "ColorControl")->Value(),
		Packed(1, 2, 3));
	again->Unlock();
}


TEST_F(Preferences, ALateCloseOfAnotherWindowKeepsTheOpenOne)
{
	BWindow* window = Open();
	ASSERT_NE(window, nullptr);

	// A window that had gone before a 'pref' replaced it reports its
	// closing late, from its own thread, as a closing window does.
	class Departed : public BWindow {
	public:
		Departed(BMessenger meter) :
			BWindow(BRect(0, 0, 10, 10), "departed", B_TITLED_WINDOW, 0),
			fMeter(meter)
		{
		}

		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'tell') {
				BMessage closed(MSG_PREFS_CLOSED);
				fMeter.SendMessage(&closed);
				return;
			}
			BWindow::MessageReceived(message);
		}

	private:
		BMessenger fMeter;
	};
	Departed* departed = new Departed(BMessenger(fMeter));
	departed->Run();
	BMessenger(departed).SendMessage('tell');
	ASSERT_TRUE(fLog.WaitFor(MSG_PREFS_CLOSED));
	EXPECT_EQ(fLog.Last(MSG_PREFS_CLOSED).ReturnAddress(),
		BMessenger(departed));
	departed->Lock();
	departed->Quit();

	// The next 'pref' still finds the open window: no second one.
	SendToMeter(BMessage(MSG_PREFERENCES));
	SyncMeter();
	EXPECT_EQ(AllPreferences().size(), 1u);

	// The open window's own close is heard, and a 'pref' after it opens
	// a new one.
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(fLog.WaitFor(MSG_PREFS_CLOSED, 2));
	WaitUntilClosed();
	EXPECT_NE(Open(), nullptr);
	EXPECT_EQ(AllPreferences().size(), 1u);
}


TEST_F(Preferences, WidthIsCheckedAndSent)
{
	BWindow* window = Open();
	ASSERT_NE(window, nullptr);
	struct Case {
		const char* typed;
		const char* shown;
		int8 sent;
	};
	const Case cases[] = {
		{ "", "3", 2 },
		{ "0", "3", 2 },
		{ "1", "3", 2 },
		{ "2", "3", 2 },
		{ "00", "3", 2 },
		{ "3", "3", 2 },
		{ "50", "50", 49 },
		{ "07", "07", 6 },
		{ "51", "50", 49 },
		{ "99", "50", 49 },
	};
	BTextControl* width = Child<BTextControl>(window, "Width");
	size_t sent = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.typed);
		InWindow(window, [&] { width->SetText(c.typed); });
		BMessenger(window).SendMessage(MSG_ICON_WIDTH);
		ASSERT_TRUE(fLog.WaitFor(MSG_ICON_WIDTH, ++sent));
		int8 value = 0;
		EXPECT_EQ(fLog.Last(MSG_ICON_WIDTH).FindInt8("width", &value), B_OK);
		EXPECT_EQ(value, c.sent);
		InWindow(window, [&] { EXPECT_STREQ(width->Text(), c.shown); });
	}
	// The meter took the last width: 50 pixels.
	ASSERT_TRUE(fHost->Lock());
	EXPECT_EQ(fMeter->Bounds(), BRect(0, 0, 49, 15));
	fHost->Unlock();
}


TEST_F(Preferences, TypingAcceptsTwoDigitsOnly)
{
	BWindow* window = Open();
	ASSERT_NE(window, nullptr);
	BTextControl* width = Child<BTextControl>(window, "Width");
	InWindow(window, [&] { width->SetText(""); });
	BTextView* text = width->TextView();
	for (const char* key : { "a", "1", "-", " ", "2", "3", "x" }) {
		InWindow(window, [&] {
			text->MakeFocus(true);
			text->KeyDown(key, 1);
		});
	}
	InWindow(window, [&] { EXPECT_STREQ(width->Text(), "12"); });
}


TEST_F(Preferences, PickerFollowsTheChosenColour)
{
	BWindow* window = Open();
	ASSERT_NE(window, nullptr);
	BColorControl* picker = Child<BColorControl>(window, "ColorControl");
	BRadioButton* idle = Child<BRadioButton>(window, "IdleColor");
	BRadioButton* frame = Child<BRadioButton>(window, "FrameColor");

	// Choosing "Idle color" shows the idle colour and tells the meter
	// nothing.
	fLog.Clear();
	InWindow(window, [&] {
		idle->SetValue(B_CONTROL_ON);
		idle->Invoke();
	});
	SyncWindow(window);
	SyncMeter();
	InWindow(window, [&] { EXPECT_EQ(picker->Value(), Packed(32, 32, 64)); });
	EXPECT_EQ(fLog.Count(MSG_COLOR_CHANGED), 0u);

	// A change in the picker goes to the meter as the idle colour alone.
	InWindow(window, [&] { picker->SetValue(Packed(200, 10, 20)); });
	ASSERT_TRUE(fLog.WaitFor(MSG_COLOR_CHANGED));
	BMessage changed = fLog.Last(MSG_COLOR_CHANGED);
	int32 value = 0;
	EXPECT_EQ(changed.FindInt32("idle_color", &value), B_OK);
	EXPECT_EQ(value, Packed(200, 10, 20));
	EXPECT_FALSE(changed.HasInt32("active_color"));
	EXPECT_FALSE(changed.HasInt32("frame_color"));

	// Frame, then back to idle: each shows its own stored colour.
	InWindow(window, [&] {
		frame->SetValue(B_CONTROL_ON);
		frame->Invoke();
	});
	SyncWindow(window);
	InWindow(window, [&] { EXPECT_EQ(picker->Value(), Packed(32, 32, 32)); });
	InWindow(window, [&] {
		idle->SetValue(B_CONTROL_ON);
		idle->Invoke();
	});
	SyncWindow(window);
	SyncMeter();
	InWindow(window, [&] { EXPECT_EQ(picker->Value(), Packed(200, 10, 20)); });
	EXPECT_EQ(fLog.Count(MSG_COLOR_CHANGED), 1u);
}


TEST_F(Preferences, ResetSendsOneMessageAndRestoresTheWindow)
{
	BWindow* window = Open();
	ASSERT_NE(window, nullptr);
	BColorControl* picker = Child<BColorControl>(window, "ColorControl");
	BRadioButton* active = Child<BRadioButton>(window, "ActiveColor");
	BRadioButton* idle = Child<BRadioButton>(window, "IdleColor");
	BTextControl* width = Child<BTextControl>(window, "Width");

	InWindow(window, [&] {
		idle->SetValue(B_CONTROL_ON);
		idle->Invoke();
	});
	SyncWindow(window);
	InWindow(window, [&] { picker->SetValue(Packed(9, 9, 9)); });
	ASSERT_TRUE(fLog.WaitFor(MSG_COLOR_CHANGED, 2));
	InWindow(window, [&] { width->SetText("30"); });

	fLog.Clear();
	BMessenger(window).SendMessage(MSG_DEFAULTS);
	ASSERT_TRUE(fLog.WaitFor(MSG_RESET));
	SyncWindow(window);
	SyncMeter();
	EXPECT_EQ(fLog.Count(MSG_RESET), 1u);
	EXPECT_EQ(fLog.Count(MSG_COLOR_CHANGED), 0u);
	EXPECT_TRUE(fLog.Last(MSG_RESET).IsEmpty());

	InWindow(window, [&] {
		EXPECT_EQ(active->Value(), B_CONTROL_ON);
		EXPECT_EQ(idle->Value(), B_CONTROL_OFF);
		EXPECT_EQ(picker->Value(), Packed(110, 180, 255));
		EXPECT_STREQ(width->Text(), "9");
		idle->SetValue(B_CONTROL_ON);
		idle->Invoke();
	});
	SyncWindow(window);
	InWindow(window, [&] { EXPECT_EQ(picker->Value(), Packed(32, 32, 64)); });
}


TEST_F(Preferences, WindowOutlivingItsMeterSendsNowhere)
{
	BWindow* window = Open();
	ASSERT_NE(window, nullptr);
	BColorControl* picker = Child<BColorControl>(window, "ColorControl");

	// The meter goes while its window stays open.
	fHost->Lock();
	fHost->RemoveChild(fMeter);
	delete fMeter;
	fMeter = NULL;
	fHost->Unlock();

	// Changes and the close go to a messenger that fails; nothing breaks.
	InWindow(window, [&] { picker->SetValue(Packed(1, 1, 1)); });
	BMessenger(window).SendMessage(MSG_ICON_WIDTH);
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	WaitUntilClosed();
	EXPECT_EQ(FindPreferences(), nullptr);
}
