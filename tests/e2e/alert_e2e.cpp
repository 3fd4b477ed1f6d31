// Alerts on a real X server: found by their title as a person's tools see
// them, centred and of a fixed size, answered with the pointer and the
// keyboard that xdotool drives, and by a window manager's close.
#include <gtest/gtest.h>

#include <stdio.h>

#include <future>
#include <string>
#include <thread>

#include <X11/Xutil.h>

#include <Alert.h>
#include <InterfaceDefs.h>
#include <Invoker.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include "AlertPrivate.h"
#include "Display.h"
#include "X11TestKit.h"

using namespace X11TestKit;

namespace {

// The X window that shows the title, as xdotool finds it; None when there
// is none (with wait, when none came up within the watchdog).
Window
FindByTitle(const std::string& title, bool wait = true)
{
	std::string command = std::string("timeout 10 xdotool search ")
		+ (wait ? "--sync " : "") + "--name '^" + title + "$' 2> /dev/null";
	FILE* output = popen(command.c_str(), "r");
	if (output == nullptr)
		return None;
	unsigned long id = None;
	if (fscanf(output, "%lu", &id) != 1)
		id = None;
	pclose(output);
	return (Window)id;
}


// A button's frame in the alert's window.
bool
ButtonFrame(const BMessenger& alert, int32 index, BRect* frame)
{
	if (!alert.LockTarget())
		return false;
	BLooper* looper = nullptr;
	alert.Target(&looper);
	BWindow* window = static_cast<BWindow*>(looper);
	BView* button = window->FindView(
		BPrivate::AlertButtonViewName(index).c_str());
	if (button != nullptr) {
		*frame = button->Frame();
		for (BView* parent = button->Parent(); parent != nullptr;
			 parent = parent->Parent())
			frame->OffsetBy(parent->Frame().LeftTop());
	}
	window->Unlock();
	return button != nullptr;
}


class AlertOnScreen : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(BPrivate::Display::Default().IsHeadless());
		if (!HaveProgram("xdotool"))
			GTEST_SKIP() << "xdotool is not installed";
	}

	XProbe fProbe;
};

} // namespace


TEST_F(AlertOnScreen, AClickOnAButtonEndsGo)
{
	BAlert* created = new BAlert("Alert e2e",
		"Replicant already docked.\n"
		"Shall I do...",
		"Remove", "Nothing", nullptr, B_WIDTH_AS_USUAL, B_OFFSET_SPACING,
		B_INFO_ALERT);
	BMessenger alert(created);
	std::future<int32> chosen = std::async(std::launch::async,
		[created] { return created->Go(); });

	Window id = FindByTitle("Alert e2e");
	ASSERT_NE(id, (Window)None);
	ASSERT_TRUE(WaitUntil([&] { return fProbe.IsShowing(id); }));

	// Centred on the 1024 by 768 screen, at a size the user cannot change.
	int x, y, width, height;
	ASSERT_TRUE(fProbe.Geometry(id, &x, &y, &width, &height));
	EXPECT_NEAR(x + width / 2.0, 512, 1);
	EXPECT_NEAR(y + height / 2.0, 384, 1);
	XSizeHints hints = fProbe.NormalHints(id);
	EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
	EXPECT_EQ(hints.min_width, hints.max_width);
	EXPECT_EQ(hints.min_height, hints.max_height);

	// What it drew is on the screen: the first button's border.
	BRect button;
	ASSERT_TRUE(ButtonFrame(alert, 0, &button));
	rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
	uint32 expected = (uint32)border.red << 16 | (uint32)border.green << 8
		| border.blue;
	EXPECT_TRUE(WaitUntil([&] {
		return fProbe.PixelAt(x + (int)button.left, y + (int)button.top)
			== expected;
	}));

	BPoint center((int)((button.left + button.right) / 2),
		(int)((button.top + button.bottom) / 2));
	EXPECT_EQ(chosen.wait_for(std::chrono::seconds(0)),
		std::future_status::timeout);
	ASSERT_EQ(RunProgram({ "xdotool", "mousemove", "--window",
				  std::to_string(id), std::to_string((int)center.x),
				  std::to_string((int)center.y), "click", "1" }),
		0);

	ASSERT_EQ(chosen.wait_for(kWatchdog), std::future_status::ready);
	EXPECT_EQ(chosen.get(), 0);
	EXPECT_FALSE(alert.IsValid());
	EXPECT_TRUE(
		WaitUntil([&] { return FindByTitle("Alert e2e", false) == None; }));
}


TEST_F(AlertOnScreen, ReturnAndTheWindowManagersCloseChooseTheDefault)
{
	EventLogPtr log = StartEventLog();
	const char* titles[] = { "Alert e2e key", "Alert e2e close" };
	for (const char* title : titles) {
		SCOPED_TRACE(title);
		log->Clear();
		BAlert* created = new BAlert(title, "Choose", "Remove", "Nothing");
		ASSERT_EQ(created->Go(new BInvoker(new BMessage('done'),
					  BMessenger(log.get()))),
			B_OK);
		Window id = FindByTitle(title);
		ASSERT_NE(id, (Window)None);
		ASSERT_TRUE(WaitUntil([&] { return fProbe.IsShowing(id); }));

		if (std::string(title) == "Alert e2e key") {
			// The alert takes the focus when it opens.
			ASSERT_EQ(RunProgram({ "xdotool", "key", "Return" }), 0);
		} else
			fProbe.SendDeleteWindow(id);

		BMessage done;
		ASSERT_TRUE(log->WaitFor('done', &done));
		EXPECT_EQ(done.GetInt32("which", -1), 1);
	}
}
