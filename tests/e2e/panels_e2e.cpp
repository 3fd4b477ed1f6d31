// The meter in the panels people use, each started by the test: the panel
// ends (killed, stopped, or restarting itself) and comes back, and the
// meter comes back with it, the service answering all the while, the icon
// showing the bar with the panel around it, at the width set in its
// preferences before the panel went. Also: the window that stands
// in for a tray under a window manager, a panel at the bottom edge, a
// panel lower than the bar, and which display a service belongs to.
//
// Each case runs on an X server of its own (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "MeterScreen.h"
#include "ProcessRunner.h"
#include "Session.h"
#include "TrayHost.h"
#include "Wait.h"
#include "X11TestKit.h"

using MeterScreen::PopupWatch;
using MeterScreen::ShowsMeter;
using TrayHost::Host;
using TrayHost::Kind;
using X11TestKit::XProbe;
using e2e::kDeskbar;
using e2e::kFallbackName;
using e2e::kInstaller;
using e2e::kItem;

namespace {

const std::string kSource = SOURCE_DIR;
const std::string kPreferences = "Quillmoss Rovoreve 2002 Preferences";


std::string
PathOf(const char* program)
{
	for (const char* directory : { "/usr/bin", "/bin", "/usr/local/bin" }) {
		std::string candidate = std::string(directory) + "/" + program;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return std::string();
}


// A client window of that name anywhere under the root (a window manager
// puts clients in frames), not a tray icon.
Window
FindClient(XProbe& probe, const std::string& name, Window under)
{
	return MeterScreen::FindWindow(probe, under, [&](Window window) {
		return probe.IsShowing(window) && probe.Name(window) == name
			&& probe.Cardinals(window, "_XEMBED_INFO").empty();
	});
}


size_t
Count(const std::string& text, const std::string& what)
{
	size_t count = 0;
	for (size_t at = text.find(what); at != std::string::npos;
		 at = text.find(what, at + 1))
		count++;
	return count;
}


class MeterInPanel : public e2e::Session {
protected:
	void TearDown() override
	{
		e2e::Session::TearDown();
		if (fWindowManager)
			fWindowManager->Stop(SIGTERM);
	}

	// The service answers, and holds the meter.
	void ExpectServing()
	{
		test::Result listed = Deskbar({ "--list" });
		EXPECT_EQ(listed.exitCode, 0) << listed.err;
		EXPECT_EQ(test::ListedNames(listed.out), kItem + "\n");
		EXPECT_TRUE(fService->Running()) << fService->Err();
	}

	void Install()
	{
		test::Result result = test::Run({ kInstaller }, fEnv);
		ASSERT_EQ(result.exitCode, 0) << result.err;
		ASSERT_EQ(test::ListedNames(Deskbar({ "--list" }).out), kItem + "\n")
			<< result.err;
	}

	// Waits until the meter shows, docked in the host's tray (or, with
	// inTray false, in the window of its own), with the bar as predicted,
	// barWidth wide, and the tray around it.
	Window WaitForMeter(bool inTray, int barWidth = MeterScreen::kBarWidth)
	{
		Window icon = None;
		std::string why = "no icon window";
		bool shown = test::WaitUntil([&] {
			icon = MeterScreen::FindIcon(fProbe, kItem);
			if (icon == None)
				return false;
			bool placed = inTray ? fHost->Docks(icon, kFallbackName)
								 : InFallback(icon);
			if (!placed) {
				why = inTray ? "not docked" : "not in its own window";
				return false;
			}
			return ShowsMeter(fProbe, icon, &why, barWidth);
		});
		EXPECT_TRUE(shown) << why << "; service: " << fService->Err();
		return shown ? icon : None;
	}

	// Starts openbox and waits until it frames new windows (it takes a
	// moment after announcing itself before it does).
	void StartOpenbox(const std::string& openbox)
	{
		fWindowManager = std::make_unique<test::Background>(
			std::vector<std::string>{ openbox, "--sm-disable" }, fEnv);
		::Display* display = fProbe.Connection();
		XSetWindowAttributes attributes = {};
		Window probe = XCreateWindow(display, fProbe.Root(), 0, 0, 10, 10, 0,
			CopyFromParent, InputOutput, CopyFromParent, 0, &attributes);
		bool framed = test::WaitUntil([&] {
			if (fProbe.Cardinals(fProbe.Root(), "_NET_SUPPORTING_WM_CHECK")
					.empty())
				return false;
			XMapWindow(display, probe);
			XSync(display, False);
			return fProbe.Parent(probe) != fProbe.Root();
		});
		XDestroyWindow(display, probe);
		XSync(display, False);
		ASSERT_TRUE(framed)
			<< "openbox frames no window: " << fWindowManager->Err();
	}

	// Where a window is, for a failure's message.
	std::string Where(Window window)
	{
		std::string text = "window " + std::to_string(window);
		for (; window != None && window != fProbe.Root();
			 window = fProbe.Parent(window)) {
			text += std::string(" in \"") + fProbe.Name(window) + "\""
				+ (fProbe.IsShowing(window) ? " (shown)" : " (not shown)");
		}
		return text;
	}

	bool InFallback(Window icon)
	{
		if (!fProbe.IsShowing(icon))
			return false;
		for (Window window = fProbe.Parent(icon);
			 window != None && window != fProbe.Root();
			 window = fProbe.Parent(window)) {
			if (fProbe.Name(window) == kFallbackName)
				return true;
		}
		return false;
	}

	void Click(int x, int y, int button)
	{
		test::Result clicked = test::Run(
			{ PathOf("xdotool"), "mousemove", std::to_string(x),
				std::to_string(y), "click", std::to_string(button) },
			fEnv);
		ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
	}

	// Opens the meter's menu with a secondary click on the bar, chooses
	// an item (see MeterScreen::MenuItemPoint) and waits for the window
	// of that title it opens; None when none does.
	Window ChooseFromMenu(Window icon, int item, const std::string& title)
	{
		int x, y, width, height;
		EXPECT_TRUE(
			MeterScreen::BarArea(fProbe, icon, &x, &y, &width, &height));
		PopupWatch watch;
		Click(x + 4, y + 10, 3);
		EXPECT_TRUE(test::WaitUntil([&] { return !watch.Mapped().empty(); }))
			<< "no menu opened";
		if (watch.Mapped().empty())
			return None;
		Window menu = watch.Mapped().back();
		int itemX, itemY;
		bool shownMenu = test::WaitUntil([&] {
			return fProbe.IsShowing(menu)
				&& MeterScreen::MenuItemPoint(fProbe, menu, item, &itemX,
					&itemY);
		});
		EXPECT_TRUE(shownMenu) << "the menu closed at once";
		if (!shownMenu)
			return None;
		Click(itemX, itemY, 1);
		Window shown = None;
		EXPECT_TRUE(test::WaitUntil([&] {
			shown = FindClient(fProbe, title, fProbe.Root());
			return shown != None;
		})) << "no window \""
			<< title << "\"";
		return shown;
	}

	// Sets the meter's width in its preferences window, from the keyboard,
	// and closes the window; true once the icon has taken the width.
	bool SetWidth(Window icon, int width)
	{
		Window prefs = ChooseFromMenu(icon, 0, kPreferences);
		if (prefs == None || !MeterScreen::TypeIconWidth(fProbe, prefs, width))
			return false;
		int iconWidth = 0;
		bool taken = test::WaitUntil([&] {
			int left, top, iconHeight;
			return fProbe.Geometry(icon, &left, &top, &iconWidth, &iconHeight)
				&& iconWidth == width;
		});
		EXPECT_TRUE(taken) << "the icon is " << iconWidth << " wide";
		// Control+W closes the window where no window manager draws a
		// close button.
		EXPECT_EQ(X11TestKit::RunProgram({ "xdotool", "key", "ctrl+w" }), 0);
		EXPECT_TRUE(test::WaitUntil([&] { return !fProbe.IsShowing(prefs); }))
			<< "Control+W left the preferences open";
		return taken;
	}

	std::unique_ptr<test::Background> fWindowManager;
};

} // namespace


// Quit, crashed and restarted by hand, then restarted by its own -r: each
// time the meter waits in a window of its own and docks into the new
// panel, where the panel shows around the bar (not the clock beside it).
TEST_F(MeterInPanel, Xfce4PanelKilledRestartedAndRestartingItself)
{
	StartPanel(Kind::Xfce4Panel);
	if (IsSkipped() || HasFatalFailure())
		return;
	StartService();
	Install();
	ASSERT_NE(WaitForMeter(true), None);

	std::string why;
	ASSERT_TRUE(fHost->Stop(SIGKILL, &why)) << why;
	ASSERT_NE(WaitForMeter(false), None);
	ExpectServing();

	ASSERT_TRUE(fHost->Start(&why)) << why;
	ASSERT_NE(WaitForMeter(true), None);
	ExpectServing();

	ASSERT_TRUE(fHost->RestartItself(&why)) << why;
	ASSERT_NE(WaitForMeter(true), None);
	ExpectServing();
	EXPECT_EQ(Count(fService->Err(), "the tray stays"), 0u)
		<< "the icon took the panel's farewell for a close: "
		<< fService->Err();
}


struct Restart {
	Kind host;
	// A width to set in the meter's preferences before the panel goes, on
	// a panel that gives an icon the width it asks for; 0 keeps the
	// default.
	int width;
};


class PanelRestart : public MeterInPanel,
					 public testing::WithParamInterface<Restart> {};


TEST_P(PanelRestart, MeterDocksAgain)
{
	int width = GetParam().width;
	if (width != 0 && PathOf("xdotool").empty())
		GTEST_SKIP() << "xdotool is not installed";
	StartPanel(GetParam().host);
	if (IsSkipped() || HasFatalFailure())
		return;
	StartService();
	Install();
	Window icon = WaitForMeter(true);
	ASSERT_NE(icon, None);
	if (width != 0) {
		ASSERT_TRUE(SetWidth(icon, width));
		ASSERT_NE(WaitForMeter(true, width), None);
	} else {
		width = MeterScreen::kBarWidth;
	}

	// In the window of its own, and in the new panel, the bar keeps the
	// width, its frame at both edges.
	std::string why;
	ASSERT_TRUE(fHost->Stop(SIGTERM, &why)) << why;
	ASSERT_NE(WaitForMeter(false, width), None);
	ASSERT_TRUE(fHost->Start(&why)) << why;
	icon = WaitForMeter(true, width);
	ASSERT_NE(icon, None);
	ExpectServing();
	if (GetParam().width != 0) {
		int x, y, iconWidth, iconHeight;
		ASSERT_TRUE(fProbe.Geometry(icon, &x, &y, &iconWidth, &iconHeight));
		EXPECT_EQ(iconWidth, width) << "the new panel holds another width";
	}
}


INSTANTIATE_TEST_SUITE_P(Hosts, PanelRestart,
	testing::Values(Restart{ Kind::Lxpanel, 0 }, Restart{ Kind::Tint2, 0 },
		Restart{ Kind::Trayer, 17 }),
	[](const testing::TestParamInfo<Restart>& param) {
		return std::string(TrayHost::NameOf(param.param.host));
	});


// trayer at height 16 gives the 9x16 bar a 9x14 slot: the bar keeps its
// top and bottom frame rows, and the service says once that it is short
// of room.
TEST_F(MeterInPanel, SmallTrayKeepsTheFrameAndSaysSoOnce)
{
	TrayHost::Options low;
	low.height = 16;
	StartPanel(Kind::Trayer, low);
	if (IsSkipped() || HasFatalFailure())
		return;
	StartService();
	Install();
	Window icon = WaitForMeter(true);
	ASSERT_NE(icon, None);
	int x, y, width, height;
	ASSERT_TRUE(fProbe.Geometry(icon, &x, &y, &width, &height));
	EXPECT_LT(height, MeterScreen::kBarHeight) << "the tray gave room";

	std::string why;
	ASSERT_TRUE(fHost->Stop(SIGTERM, &why)) << why;
	ASSERT_NE(WaitForMeter(false), None);
	ASSERT_TRUE(fHost->Start(&why)) << why;
	ASSERT_NE(WaitForMeter(true), None);
	EXPECT_EQ(Count(fService->Err(), "fewer pixels than"), 1u)
		<< fService->Err();
}


// A panel along the bottom edge: the menu opens above the click, and a
// second click on the same spot chooses nothing.
TEST_F(MeterInPanel, BottomEdgeMenuOpensAboveAndASecondClickChoosesNothing)
{
	if (PathOf("xdotool").empty())
		GTEST_SKIP() << "xdotool is not installed";
	TrayHost::Options bottom;
	bottom.bottom = true;
	StartPanel(Kind::Trayer, bottom);
	if (IsSkipped() || HasFatalFailure())
		return;
	StartService();
	Install();
	Window icon = WaitForMeter(true);
	ASSERT_NE(icon, None);

	int x, y, width, height;
	ASSERT_TRUE(MeterScreen::BarArea(fProbe, icon, &x, &y, &width, &height));
	int clickX = x + 4;
	int clickY = y + 10;
	PopupWatch watch;
	Click(clickX, clickY, 3);
	ASSERT_TRUE(test::WaitUntil([&] { return !watch.Mapped().empty(); }))
		<< "no menu opened";
	Window menu = watch.Mapped().back();
	int menuX, menuY, menuWidth, menuHeight;
	ASSERT_TRUE(test::WaitUntil([&] {
		return fProbe.IsShowing(menu)
			&& fProbe.Geometry(menu, &menuX, &menuY, &menuWidth, &menuHeight);
	}));
	// Its bottom left corner at the menu point, two pixels above and left
	// of the click.
	EXPECT_EQ(menuX, clickX - 2);
	EXPECT_EQ(menuY + menuHeight - 1, clickY - 2);

	Click(clickX, clickY, 3);
	EXPECT_TRUE(test::WaitUntil([&] { return !fProbe.IsShowing(menu); }))
		<< "the menu stayed open";
	// Nothing was chosen: the meter stays, no window opened, and a new
	// click opens the menu again.
	ExpectServing();
	EXPECT_NE(MeterScreen::FindIcon(fProbe, kItem), None);
	PopupWatch again;
	Click(clickX, clickY, 3);
	EXPECT_TRUE(test::WaitUntil([&] { return !again.Mapped().empty(); }));
	ExpectServing();
}


// Under a window manager, without a tray: the meter's own window is a
// small fixed utility window, and closing it through the window manager
// leaves the meter where it is, ready to dock into the tray that comes.
TEST_F(MeterInPanel, OpenboxClosingTheFallbackWindowLeavesTheMeter)
{
	std::string openbox = PathOf("openbox");
	if (openbox.empty())
		GTEST_SKIP() << "openbox is not installed";
	StartOpenbox(openbox);
	if (HasFatalFailure())
		return;

	StartService();
	Install();
	Window icon = None;
	ASSERT_TRUE(test::WaitUntil([&] {
		icon = MeterScreen::FindIcon(fProbe, kItem);
		return icon != None && InFallback(icon);
	})) << Where(icon);
	Window fallback = fProbe.Parent(icon);
	ASSERT_EQ(fProbe.Name(fallback), kFallbackName);

	::Display* display = fProbe.Connection();
	Atom utility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
	std::vector<long> types = fProbe.Cardinals(fallback, "_NET_WM_WINDOW_TYPE");
	EXPECT_NE(std::find(types.begin(), types.end(), (long)utility), types.end())
		<< "not a utility window";
	XSizeHints hints = fProbe.NormalHints(fallback);
	EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)
		&& hints.min_width == hints.max_width
		&& hints.min_height == hints.max_height)
		<< "resizable";
	// Motif hints: decorations without resize handles and maximise.
	std::vector<long> motif = fProbe.Cardinals(fallback, "_MOTIF_WM_HINTS");
	ASSERT_GE(motif.size(), 3u);
	EXPECT_EQ(motif[2] & ((1 << 2) | (1 << 6)), 0) << "resize or maximise";

	// Closed as the window manager closes windows.
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = fallback;
	event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW",
		False);
	event.xclient.format = 32;
	event.xclient.data.l[1] = 2;
	XSendEvent(display, fProbe.Root(), False,
		SubstructureRedirectMask | SubstructureNotifyMask, &event);
	XFlush(display);
	ASSERT_TRUE(test::WaitUntil([&] {
		return Count(fService->Err(), "the tray stays") > 0;
	})) << "the close never reached the service: "
		<< fService->Err();
	ExpectServing();
	EXPECT_NE(WaitForMeter(false), None);

	StartPanel(Kind::Trayer);
	if (IsSkipped() || HasFatalFailure())
		return;
	EXPECT_NE(WaitForMeter(true), None);
	ExpectServing();
}


// Under a window manager, windows land where they asked to be, and tell
// what they are: the preferences window (fixed size) at (100, 100), the
// About alert a dialog.
TEST_F(MeterInPanel, OpenboxPlacesAndFramesTheMetersWindows)
{
	std::string openbox = PathOf("openbox");
	if (openbox.empty() || PathOf("xdotool").empty())
		GTEST_SKIP() << "openbox and xdotool are needed";
	StartOpenbox(openbox);
	if (HasFatalFailure())
		return;
	StartService();
	Install();
	Window icon = WaitForMeter(false);
	ASSERT_NE(icon, None);

	::Display* display = fProbe.Connection();
	Window prefs = ChooseFromMenu(icon, 0, kPreferences);
	ASSERT_NE(prefs, None);
	int x = 0, y = 0, width = 0, height = 0;
	// The window manager may place the frame after mapping the client.
	EXPECT_TRUE(test::WaitUntil([&] {
		return fProbe.Geometry(prefs, &x, &y, &width, &height) && x == 100
			&& y == 100;
	})) << "the preferences' content is at ("
		<< x << ", " << y << ")";
	EXPECT_EQ(width, 291);
	EXPECT_EQ(height, 131);
	XSizeHints hints = fProbe.NormalHints(prefs);
	EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)
		&& hints.min_width == hints.max_width)
		<< "resizable";
	std::vector<long> motif = fProbe.Cardinals(prefs, "_MOTIF_WM_HINTS");
	ASSERT_GE(motif.size(), 3u);
	EXPECT_EQ(motif[2] & ((1 << 2) | (1 << 6)), 0) << "resize or maximise";

	Window alert = ChooseFromMenu(icon, 1, kItem);
	ASSERT_NE(alert, None);
	Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
	std::vector<long> types = fProbe.Cardinals(alert, "_NET_WM_WINDOW_TYPE");
	EXPECT_NE(std::find(types.begin(), types.end(), (long)dialog), types.end())
		<< "the alert is not a dialog";
	Window transientFor = None;
	EXPECT_NE(XGetTransientForHint(display, alert, &transientFor), 0)
		<< "the alert is not transient";
	ExpectServing();
}
