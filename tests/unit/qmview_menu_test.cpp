// The meter's messages and context menu, without a display: which codes
// the meter handles, and the menu that a secondary click opens.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <Window.h>

#include "MenuPrivate.h"
#include "MeterTestSupport.h"
#include "QMView.h"
#include "TestHooks.h"
#include "Wait.h"

namespace {

using metertest::LoggedMeter;
using metertest::MessageLog;

// Catches what the meter passes on to the base class, which hands it to
// the next handler.
class NextHandler : public BHandler {
public:
	// The handler only borrows the log, so the log must outlive it; here it is the fixture's
	// fPassedOn.
	NextHandler(MessageLog* log) :
		BHandler("next"),
		fLog(log)
	{
	}

	// Records the message and does not call the base class, so the handler chain ends here.
	void MessageReceived(BMessage* message) override { fLog->Add(*message); }

private:
	MessageLog* fLog;
};

class MeterWindow : public ::testing::Test {
protected:
	void SetUp() override
	{
		unsetenv("DISPLAY");
		// The screen position matters: the menu test works out the menu's expected corner from the
		// left 600 and top 2.
		fWindow = new BWindow(BRect(600, 2, 608, 17), "tray", B_BORDERED_WINDOW,
			0);
		fMeter = new LoggedMeter(&fMeterCodes);
		fNext = new NextHandler(&fPassedOn);
		fWindow->Lock();
		fWindow->AddChild(fMeter);
		fWindow->AddHandler(fNext);
		// Both handlers must already belong to the same looper, and it must be locked, before they
		// can be chained.
		fMeter->SetNextHandler(fNext);
		fWindow->Unlock();
		fWindow->Show();
	}

	void TearDown() override
	{
		// An open menu is closed first, so that none is left for the next test to find.
		ClosePopUp();
		fWindow->Lock();
		fWindow->Quit();
	}

	void Click(BPoint where, int32 buttons)
	{
		BMessage down(B_MOUSE_DOWN);
		down.AddPoint("where", where);
		down.AddInt32("buttons", buttons);
		down.AddInt32("modifiers", 0);
		down.AddInt32("clicks", 1);
		down.AddInt64("when", system_time());
		ASSERT_EQ(BMessenger(fWindow).SendMessage(&down), B_OK);
		BMessage up(B_MOUSE_UP);
		up.AddPoint("where", where);
		up.AddInt32("buttons", 0);
		ASSERT_EQ(BMessenger(fWindow).SendMessage(&up), B_OK);
	}

	// Waits until the window has handled everything sent to it so far.
	void Settle()
	{
		// The meter does not handle 'ping', so it ends up in fPassedOn. The window takes its
		// messages in order, so once 'ping' is logged, those sent before it are done.
		BMessage ping('ping');
		BMessenger(fMeter).SendMessage(&ping);
		ASSERT_TRUE(fPassedOn.WaitFor('ping'));
	}

	BMessenger PopUp()
	{
		BMessenger popup;
		// If the wait runs out, the messenger returned is still invalid, so callers check
		// IsValid().
		test::WaitUntil([&] {
			popup = BPrivate::OpenPopUpMenuWindow();
			return popup.IsValid();
		});
		return popup;
	}

	void Key(const BMessenger& target, char key)
	{
		BMessage message(B_KEY_DOWN);
		char bytes[2] = { key, 0 };
		message.AddString("bytes", bytes);
		message.AddInt32("key", 0);
		message.AddInt32("modifiers", 0);
		target.SendMessage(&message);
	}

	bool WaitForNoPopUp()
	{
		return test::WaitUntil(
			[] { return !BPrivate::OpenPopUpMenuWindow().IsValid(); });
	}

	void ClosePopUp()
	{
		BMessenger popup = BPrivate::OpenPopUpMenuWindow();
		if (popup.IsValid())
			Key(popup, B_ESCAPE);
		WaitForNoPopUp();
	}

	BWindow* fWindow;
	LoggedMeter* fMeter;
	NextHandler* fNext;
	MessageLog fMeterCodes, fPassedOn;
};

} // namespace


TEST_F(MeterWindow, HandledCodesStopAtTheMeterOthersGoOn)
{
	// Set before MSG_ABOUT goes out and removed at the end, so that later tests do not inherit it.
	setenv("BALERT_CHOICES", "0", 1);
	const uint32 handled[] = { MSG_PREFS_CLOSED, MSG_COLOR_CHANGED,
		MSG_ICON_WIDTH, MSG_RESET, MSG_PREFERENCES, MSG_QUIT, MSG_ABOUT };
	BMessenger meter(fMeter);
	for (uint32 code : handled) {
		BMessage message(code);
		ASSERT_EQ(meter.SendMessage(&message), B_OK);
	}
	BMessage other('othr');
	meter.SendMessage(&other);
	ASSERT_TRUE(fPassedOn.WaitFor('othr'));
	Settle();

	// The seven handled codes went first, so one that was passed on would stand before 'othr' and
	// break the exact match.
	EXPECT_EQ(fPassedOn.Codes(), (std::vector<uint32>{ 'othr', 'ping' }));
	// 'quit' with no tray running changes nothing: the meter stays.
	EXPECT_EQ(fMeter->Window(), fWindow);
	unsetenv("BALERT_CHOICES");
}


TEST_F(MeterWindow, SecondaryClickOpensTheMenuBesideThePointer)
{
	Click(BPoint(4, 10), B_SECONDARY_MOUSE_BUTTON);
	BMessenger popup = PopUp();
	ASSERT_TRUE(popup.IsValid());
	BLooper* looper;
	popup.Target(&looper);
	BWindow* menu = dynamic_cast<BWindow*>(looper);
	ASSERT_NE(menu, nullptr);
	ASSERT_TRUE(popup.LockTarget());
	BPoint corner = menu->Frame().LeftTop();
	menu->Unlock();
	// The click at (4, 10) in a window at (600, 2) is (604, 12) on screen; the menu's corner lies
	// 2 pixels left of and above that.
	EXPECT_EQ(corner, BPoint(602, 10));

	// The items, in order, deliver their codes to the meter: the first is
	// Preferences, the separator is skipped, then About..., then Quit.
	Key(popup, B_DOWN_ARROW);
	Key(popup, B_RETURN);
	ASSERT_TRUE(fMeterCodes.WaitFor(MSG_PREFERENCES));

	const uint32 later[] = { MSG_ABOUT, MSG_QUIT };
	setenv("BALERT_CHOICES", "0", 1);
	for (int i = 0; i < 2; i++) {
		// Without this wait PopUp() could return the previous menu while it is still closing.
		ASSERT_TRUE(WaitForNoPopUp());
		Click(BPoint(4, 10), B_SECONDARY_MOUSE_BUTTON);
		popup = PopUp();
		ASSERT_TRUE(popup.IsValid());
		// Two steps down reach About... and three reach Quit; if the separator took a step, Quit
		// would need four.
		for (int step = 0; step < i + 2; step++)
			Key(popup, B_DOWN_ARROW);
		Key(popup, B_RETURN);
		ASSERT_TRUE(fMeterCodes.WaitFor(later[i])) << i;
	}
	unsetenv("BALERT_CHOICES");
}


TEST_F(MeterWindow, OnlyAClickWithTheSecondaryButtonOpensTheMenu)
{
	fWindow->Lock();
	// Checked first, so that the focus seen later must come from the clicks.
	EXPECT_FALSE(fMeter->IsFocus());
	fWindow->Unlock();

	Click(BPoint(4, 10), B_PRIMARY_MOUSE_BUTTON);
	Click(BPoint(4, 10), B_TERTIARY_MOUSE_BUTTON);
	// That no menu opened means something only after both clicks have been handled.
	Settle();
	EXPECT_FALSE(BPrivate::OpenPopUpMenuWindow().IsValid());
	fWindow->Lock();
	EXPECT_TRUE(fMeter->IsFocus());
	fWindow->Unlock();

	// Secondary need not be the only button down. TearDown closes the menu this leaves open.
	Click(BPoint(1, 1), B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON);
	EXPECT_TRUE(PopUp().IsValid());
}
