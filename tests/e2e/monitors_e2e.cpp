// Two monitors on one X screen, made with xrandr --setmonitor: menus stay
// on the monitor where they open, alerts come up in the middle of the
// monitor that holds the pointer, and a window asked for off every
// monitor shows on the nearest. The display follows the monitors as they
// change, without starting again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include <Alert.h>
#include <Invoker.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <View.h>
#include <Window.h>

#include "Display.h"
#include "Session.h"
#include "X11TestKit.h"

using namespace X11TestKit;

namespace {

struct Monitor {
	const char* name;
	int x, y, width, height;
	const char* output;
};


// Override-redirect windows (menus) as they are mapped.
class PopupWatch {
public:
	PopupWatch() :
		fConnection(XOpenDisplay(nullptr))
	{
		XSelectInput(fConnection, DefaultRootWindow(fConnection),
			SubstructureNotifyMask);
		XSync(fConnection, False);
	}

	~PopupWatch() { XCloseDisplay(fConnection); }

	Window Next()
	{
		Window found = None;
		WaitUntil([&] {
			while (found == None && XPending(fConnection) > 0) {
				XEvent event;
				XNextEvent(fConnection, &event);
				if (event.type == MapNotify && event.xmap.override_redirect)
					found = event.xmap.window;
			}
			return found != None;
		});
		return found;
	}

private:
	::Display* fConnection;
};


class TwoMonitors : public e2e::DisplaySession {
protected:
	void SetUp() override
	{
		e2e::DisplaySession::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_FALSE(BPrivate::Display::Default().IsHeadless());
		if (!HaveProgram("xrandr") || !HaveProgram("xdotool"))
			GTEST_SKIP() << "xrandr and xdotool are needed";
	}

	// Replaces the monitors of the last test with these, and waits until
	// the display has heard of them.
	void SetMonitors(const std::vector<Monitor>& monitors)
	{
		for (const char* old : { "left", "right" })
			RunProgram({ "sh", "-c",
				std::string("xrandr --delmonitor ") + old
					+ " > /dev/null 2>&1" });
		std::vector<BRect> wanted;
		for (const Monitor& monitor : monitors) {
			std::string geometry = std::to_string(monitor.width) + "/100x"
				+ std::to_string(monitor.height) + "/100+"
				+ std::to_string(monitor.x) + "+" + std::to_string(monitor.y);
			ASSERT_EQ(RunProgram({ "xrandr", "--setmonitor", monitor.name,
						  geometry, monitor.output }),
				0)
				<< monitor.name;
			wanted.push_back(BRect(monitor.x, monitor.y,
				monitor.x + monitor.width - 1, monitor.y + monitor.height - 1));
		}
		std::vector<BRect> known;
		ASSERT_TRUE(WaitUntil([&] {
			known = BPrivate::Display::Default().Monitors();
			return known.size() == wanted.size()
				&& std::is_permutation(known.begin(), known.end(),
					wanted.begin());
		})) << "the display knows "
			<< known.size() << " monitors";
	}

	// The shown child of the root with that name; None when there is none.
	Window ShownTopLevel(const std::string& name)
	{
		Window root, parent, *children = nullptr;
		unsigned int count = 0;
		if (XQueryTree(fProbe.Connection(), fProbe.Root(), &root, &parent,
				&children, &count)
			== 0)
			return None;
		Window found = None;
		for (unsigned int i = 0; i < count && found == None; i++) {
			if (fProbe.IsShowing(children[i])
				&& fProbe.Name(children[i]) == name)
				found = children[i];
		}
		if (children != nullptr)
			XFree(children);
		return found;
	}
};


TEST_F(TwoMonitors, AMenuNearTheBoundaryStaysOnItsMonitor)
{
	SetMonitors({ { "left", 0, 0, 512, 768, "screen" },
		{ "right", 512, 0, 512, 768, "none" } });

	BPopUpMenu* menu = new BPopUpMenu("menu", false, false);
	menu->AddItem(new BMenuItem("A rather long first item", nullptr));
	menu->AddItem(new BMenuItem("Quit", nullptr));
	float width, height;
	menu->GetPreferredSize(&width, &height);
	ASSERT_GT(width, 40);

	struct Case {
		BPoint where;
		int left, right; // the monitor it must stay on
	};
	const Case cases[] = {
		{ BPoint(500, 100), 0, 511 },
		{ BPoint(520, 740), 512, 1023 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(testing::Message()
			<< "at " << test.where.x << ", " << test.where.y);
		PopupWatch watch;
		menu->Go(test.where, false, false, true);
		Window shown = watch.Next();
		ASSERT_NE(shown, (Window)None) << "no menu opened";
		int x, y, w, h;
		ASSERT_TRUE(fProbe.Geometry(shown, &x, &y, &w, &h));
		EXPECT_GE(x, test.left);
		EXPECT_LE(x + w - 1, test.right);
		EXPECT_GE(y, 0);
		EXPECT_LE(y + h - 1, 767);
		// No room below the second point: it opens above it.
		if (test.where.y + height > 767)
			EXPECT_EQ(y + h - 1, (int)test.where.y);
		else
			EXPECT_EQ(y, (int)test.where.y);
		// Closed by a press outside it.
		ASSERT_EQ(
			RunProgram({ "xdotool", "mousemove", "5", "5", "click", "1" }), 0);
		ASSERT_TRUE(WaitUntil([&] { return !fProbe.IsShowing(shown); }));
	}
	delete menu;
}


TEST_F(TwoMonitors, AnAlertComesUpInTheMiddleOfThePointersMonitor)
{
	// Not halves, so that the middle of the screen is not the answer.
	SetMonitors({ { "left", 0, 0, 400, 768, "screen" },
		{ "right", 400, 0, 624, 768, "none" } });
	ASSERT_EQ(RunProgram({ "xdotool", "mousemove", "900", "300" }), 0);

	EventLogPtr log = StartEventLog();
	BAlert* alert = new BAlert("Monitor alert", "Where am I?", "Here");
	ASSERT_EQ(
		alert->Go(new BInvoker(new BMessage('done'), BMessenger(log.get()))),
		B_OK);

	Window id = None;
	ASSERT_TRUE(WaitUntil(
		[&] { return (id = ShownTopLevel("Monitor alert")) != None; }));
	int x, y, width, height;
	ASSERT_TRUE(fProbe.Geometry(id, &x, &y, &width, &height));
	EXPECT_NEAR(x + width / 2.0, 400 + 624 / 2.0, 1);
	EXPECT_NEAR(y + height / 2.0, 384, 1);

	// The alert has the focus.
	ASSERT_EQ(RunProgram({ "xdotool", "key", "Return" }), 0);
	EXPECT_TRUE(log->WaitFor('done'));
}


TEST_F(TwoMonitors, AWindowAskedForOffEveryMonitorShowsOnTheNearest)
{
	SetMonitors({ { "left", 0, 0, 512, 768, "screen" },
		{ "right", 512, 0, 512, 400, "none" } });

	// Below the right monitor, in the part of the root that none shows.
	BWindow* window = new BWindow(BRect(700, 450, 899, 549), "Lost window",
		B_TITLED_WINDOW, B_NOT_RESIZABLE);
	window->Show();
	Window id = None;
	ASSERT_TRUE(
		WaitUntil([&] { return (id = ShownTopLevel("Lost window")) != None; }));
	int x, y, width, height;
	ASSERT_TRUE(fProbe.Geometry(id, &x, &y, &width, &height));
	EXPECT_EQ(x, 700);
	EXPECT_EQ(y + height - 1, 399);
	// And the window knows where it is.
	EXPECT_TRUE(WaitUntil([&] {
		if (!window->Lock())
			return false;
		BRect frame = window->Frame();
		window->Unlock();
		return frame.LeftTop() == BPoint(700, 300);
	}));
	window->Lock();
	window->Quit();
}

} // namespace
