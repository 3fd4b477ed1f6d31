// The docked meter as a person meets it: the deskbar service and the
// installer run as real processes against a real tray host (trayer), the
// pointer is driven with xdotool, and what the meter shows is read back
// from the screen. Covered: docking and the bar's pixels (against the
// service's own snapshot too), the menu at the click, About, Quit and
// docking again, a tray that restarts, and the fallback window when no
// tray runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <Font.h>
#include <MenuItem.h>
#include <Point.h>
#include <PopUpMenu.h>

#include "MeterPicture.h"
#include "MeterScreen.h"
#include "ProcessRunner.h"
#include "Session.h"
#include "TrayHost.h"
#include "X11TestKit.h"

using X11TestKit::XProbe;
using e2e::kDeskbar;
using e2e::kFallbackName;
using e2e::kInstaller;
using e2e::kItem;
using namespace MeterScreen;

namespace {

std::string
ProgramPath(const char* name)
{
	const char* path = getenv("PATH");
	std::stringstream directories(path != nullptr ? path : "");
	std::string directory;
	while (std::getline(directories, directory, ':')) {
		std::string candidate = directory + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return std::string();
}


class MeterInTray : public e2e::Session {
protected:
	void SetUp() override
	{
		if (ProgramPath("trayer").empty() || ProgramPath("xdotool").empty())
			GTEST_SKIP() << "trayer and xdotool are needed";
		e2e::Session::SetUp();
	}

	// A panel along the top of the screen, where a menu opened from it
	// has room below.
	void StartTray(const char* align = "center")
	{
		TrayHost::Options options;
		options.align = align;
		StartPanel(TrayHost::Kind::Trayer, options);
	}

	void StopTray() { StopPanel(); }

	std::string Placement()
	{
		return test::ListedPlacement(Deskbar({ "--list" }).out, kItem);
	}

	// Runs the installer with the meter absent: it docks the meter and
	// says nothing.
	void Install()
	{
		test::Result result = test::Run({ kInstaller }, fEnv);
		ASSERT_EQ(result.exitCode, 0) << result.err;
		EXPECT_EQ(result.err.find("[Error]"), std::string::npos) << result.err;
		ASSERT_EQ(Items(), kItem + "\n");
	}

	// The meter's icon window: the one that speaks XEmbed and bears the
	// item's name (the About alert bears it too, but no XEmbed).
	Window FindIcon(Window under = None)
	{
		return MeterScreen::FindIcon(fProbe, kItem, under);
	}

	// Shown inside a top-level window of that name, and not as one itself.
	bool ShownIn(Window icon, const std::string& topLevel)
	{
		Window top = fProbe.TopLevel(icon);
		return icon != None && top != None && top != icon
			&& fProbe.IsShowing(icon) && fProbe.Name(top) == topLevel;
	}

	Window WaitForIcon(const std::string& topLevel)
	{
		Window icon = None;
		EXPECT_TRUE(test::WaitUntil([&] {
			icon = FindIcon();
			return ShownIn(icon, topLevel);
		})) << "the meter is not shown in \""
			<< topLevel << "\"; items: " << Items() << fService->Err();
		return icon;
	}

	Window DockedMeter()
	{
		StartTray();
		StartService();
		Install();
		if (HasFatalFailure())
			return None;
		// trayer's window that holds its icons is called "panel".
		return WaitForIcon("panel");
	}

	// Where the bar is on the screen: centred in whatever size its window
	// was given.
	bool BarOrigin(Window icon, int* x, int* y)
	{
		int left, top, width, height;
		if (!fProbe.Geometry(icon, &left, &top, &width, &height)
			|| width < kBarWidth || height < kBarHeight)
			return false;
		*x = left + (width - kBarWidth) / 2;
		*y = top + (height - kBarHeight) / 2;
		return true;
	}

	// The bar shows on the screen, at its own size, and tells about as
	// much used memory as the kernel does (once the meter has taken its
	// first sample).
	void ExpectBar(Window icon)
	{
		std::string why = "no geometry";
		int x = 0;
		int y = 0;
		ASSERT_TRUE(test::WaitUntil([&] {
			int used = -1;
			if (!BarOrigin(icon, &x, &y)
				|| !IsBar(ScreenPicture(fProbe, x, y, kBarWidth, kBarHeight),
					&used, &why))
				return false;
			double fraction = UsedMemory();
			// Memory moves a little between the meter's sample and ours.
			int wanted = (int)(fraction * kInsideRows);
			why = std::to_string(used) + " rows used on the screen, "
				+ std::to_string(wanted) + " by the kernel's count";
			return fraction < 0 || std::abs(used - wanted) <= 1;
		})) << why;

		// Not stretched: the rest of the window shows none of it.
		int left, top, width, height;
		ASSERT_TRUE(fProbe.Geometry(icon, &left, &top, &width, &height));
		Picture window = ScreenPicture(fProbe, left, top, width, height);
		for (int row = 0; row < height; row++) {
			for (int column = 0; column < width; column++) {
				int bx = left + column - x;
				int by = top + row - y;
				if (bx >= 0 && bx < kBarWidth && by >= 0 && by < kBarHeight)
					continue;
				uint32 pixel = window.At(column, row);
				ASSERT_TRUE(
					pixel != kFrame && pixel != kIdle && pixel != kActive)
					<< "bar colour " << Hex(pixel) << " at (" << column << ", "
					<< row << ") of the " << width << "x" << height
					<< " window, outside the bar at (" << x - left << ", "
					<< y - top << ")";
			}
		}
	}

	void Click(int x, int y, int button)
	{
		ASSERT_EQ(
			X11TestKit::RunProgram({ "xdotool", "mousemove", std::to_string(x),
				std::to_string(y), "click", std::to_string(button) }),
			0);
	}

	void ClickBar(Window icon, int x, int y, int button)
	{
		int left = 0;
		int top = 0;
		ASSERT_TRUE(BarOrigin(icon, &left, &top));
		Click(left + x, top + y, button);
	}

	BPoint Pointer()
	{
		Window root, child;
		int x = 0, y = 0, wx, wy;
		unsigned int mask;
		XQueryPointer(fProbe.Connection(), fProbe.Root(), &root, &child, &x, &y,
			&wx, &wy, &mask);
		return BPoint(x, y);
	}

	// The one menu that the watch saw open since it began: its top left
	// corner two pixels above and left of the pointer; where it does not
	// fit, it opens on the other side of that point instead (above it, or
	// left of it), away from the pointer.
	Window ExpectOneMenuAtPointer(PopupWatch& watch, bool mayBeMoved)
	{
		EXPECT_TRUE(test::WaitUntil([&] { return !watch.Mapped().empty(); }))
			<< "no menu opened";
		if (watch.Mapped().empty())
			return None;
		EXPECT_EQ(watch.Mapped().size(), 1u) << "more than one menu opened";
		Window menu = watch.Mapped().back();
		EXPECT_TRUE(fProbe.IsShowing(menu)) << "the menu closed at once";

		int x = 0, y = 0, width = 0, height = 0;
		EXPECT_TRUE(fProbe.Geometry(menu, &x, &y, &width, &height));
		BPoint pointer = Pointer();
		int wantedX = (int)pointer.x - 2;
		int wantedY = (int)pointer.y - 2;
		::Display* display = fProbe.Connection();
		int screenWidth = DisplayWidth(display, DefaultScreen(display));
		int screenHeight = DisplayHeight(display, DefaultScreen(display));
		bool fits = wantedX + width <= screenWidth
			&& wantedY + height <= screenHeight;
		if (!mayBeMoved) {
			EXPECT_TRUE(fits) << "the test clicked where the menu won't fit";
		}
		if (wantedX + width > screenWidth)
			wantedX -= width - 1;
		if (wantedY + height > screenHeight)
			wantedY -= height - 1;
		EXPECT_EQ(x, wantedX) << "pointer at " << pointer.x;
		EXPECT_EQ(y, wantedY) << "pointer at " << pointer.y;
		return menu;
	}

	// Clicks an item of the menu: 0 "Preferences", 1 "About...", 2 "Quit".
	void ChooseFromMenu(Window menu, int item)
	{
		int x, y;
		ASSERT_TRUE(MenuItemPoint(fProbe, menu, item, &x, &y));
		Click(x, y, 1);
		EXPECT_TRUE(test::WaitUntil([&] { return !fProbe.IsShowing(menu); }))
			<< "the menu stayed open";
	}

	// Opens the meter's menu, chooses item and waits for a window of that
	// title to show; None when it does not.
	Window ChooseAndWaitForWindow(Window icon, int item,
		const std::string& title)
	{
		PopupWatch watch;
		ClickBar(icon, 4, 10, 3);
		Window menu = ExpectOneMenuAtPointer(watch, false);
		if (menu == None)
			return None;
		ChooseFromMenu(menu, item);
		Window shown = None;
		EXPECT_TRUE(test::WaitUntil([&] {
			shown = ShownTopLevel(title);
			return shown != None;
		})) << "no window titled \""
			<< title << "\" appeared: " << fService->Err();
		return shown;
	}

	// A top-level window of that title besides the meter's own icon.
	Window ShownTopLevel(const std::string& title)
	{
		Window root;
		Window parent;
		Window* children = nullptr;
		unsigned int count = 0;
		if (XQueryTree(fProbe.Connection(), fProbe.Root(), &root, &parent,
				&children, &count)
			== 0)
			return None;
		Window found = None;
		for (unsigned int i = 0; i < count && found == None; i++) {
			if (fProbe.IsShowing(children[i])
				&& fProbe.Name(children[i]) == title
				&& fProbe.Cardinals(children[i], "_XEMBED_INFO").empty())
				found = children[i];
		}
		if (children != nullptr)
			XFree(children);
		return found;
	}
};

} // namespace


TEST_F(MeterInTray, DocksIntoTrayerShowingTheBarAtItsOwnSize)
{
	Window icon = DockedMeter();
	ASSERT_NE(icon, None);
	int left, top, width, height;
	ASSERT_TRUE(fProbe.Geometry(icon, &left, &top, &width, &height));
	// trayer keeps the width but makes the window as high as its panel.
	EXPECT_EQ(width, kBarWidth);
	EXPECT_GT(height, kBarHeight);
	ExpectBar(icon);

	// The service's snapshot holds the same pixels as the screen (read
	// both ways round it, as the bar may move on between the two).
	int x = 0;
	int y = 0;
	ASSERT_TRUE(BarOrigin(icon, &x, &y));
	std::string png = fConfig.Path() + "/tray.png";
	Picture snapshot;
	Picture before;
	Picture after;
	std::string error;
	EXPECT_TRUE(test::WaitUntil([&] {
		before = ScreenPicture(fProbe, x, y, kBarWidth, kBarHeight);
		test::Result result = Deskbar({ "--snapshot", png });
		error = result.err;
		if (result.exitCode != 0 || !ReadPng(png, &snapshot))
			return false;
		after = ScreenPicture(fProbe, x, y, kBarWidth, kBarHeight);
		return snapshot == before && snapshot == after;
	})) << "the snapshot ("
		<< snapshot.width << "x" << snapshot.height
		<< ") differs from the screen " << error;
}


TEST_F(MeterInTray, SecondaryClickOpensTheMenuAtThePointer)
{
	Window icon = DockedMeter();
	ASSERT_NE(icon, None);
	ExpectBar(icon);

	// A primary click opens nothing; the secondary click after it, at
	// another point, shows whether it did: a menu of the first click
	// would be a second menu, or one in the wrong place.
	PopupWatch watch;
	ClickBar(icon, 1, 2, 1);
	ClickBar(icon, 6, 12, 3);
	Window menu = ExpectOneMenuAtPointer(watch, false);
	ASSERT_NE(menu, None);
	XWindowAttributes attributes;
	ASSERT_TRUE(XGetWindowAttributes(fProbe.Connection(), menu, &attributes));
	EXPECT_TRUE(attributes.override_redirect);

	// A click outside closes it without choosing: the meter stays.
	Click(100, 300, 1);
	EXPECT_TRUE(test::WaitUntil([&] { return !fProbe.IsShowing(menu); }));
	EXPECT_EQ(Items(), kItem + "\n");
	EXPECT_TRUE(ShownIn(icon, "panel"));
}


// Resting on the bar, the pointer gets a tip with the figures behind it,
// which follows memory while it shows, and goes when the pointer leaves
// and on a click.
TEST_F(MeterInTray, RestingOnTheBarShowsTheFiguresInATip)
{
	Window icon = DockedMeter();
	ASSERT_NE(icon, None);
	ExpectBar(icon);
	int x = 0, y = 0;
	ASSERT_TRUE(BarOrigin(icon, &x, &y));
	auto moveTo = [&](int toX, int toY) {
		ASSERT_EQ(X11TestKit::RunProgram({ "xdotool", "mousemove",
					  std::to_string(toX), std::to_string(toY) }),
			0);
	};
	auto shownTip = [&] { return ShownToolTip(fProbe); };

	moveTo(x + 4, y + 8);
	Window tip = None;
	ASSERT_TRUE(test::WaitUntil([&] {
		tip = shownTip();
		return tip != None;
	})) << "no tip on a pointer resting on the bar: "
		<< fService->Err();
	XWindowAttributes attributes;
	ASSERT_TRUE(XGetWindowAttributes(fProbe.Connection(), tip, &attributes));
	EXPECT_TRUE(attributes.override_redirect);
	// Below the pointer, clear of it, on the screen.
	EXPECT_GT(attributes.y, y + 8);
	EXPECT_GE(attributes.x, 0);
	::Display* display = fProbe.Connection();
	EXPECT_LE(attributes.x + attributes.width,
		DisplayWidth(display, DefaultScreen(display)));

	TipFigures first;
	std::string why;
	EXPECT_TRUE(test::WaitUntil([&] {
		return ParseTip(fProbe.Name(tip), &first)
			&& TipMatchesKernel(first, &why);
	})) << "\""
		<< fProbe.Name(tip) << "\": " << why;

	{
		// Other programs on the machine move memory too (a test beside
		// this one may free a GiB as this one takes it): the tip follows
		// memory when it changes while shown and then agrees with the
		// kernel again.
		std::string before = fProbe.Name(tip);
		HeldMemory held(1u << 30);
		ASSERT_TRUE(held.IsHeld());
		TipFigures now;
		EXPECT_TRUE(test::WaitUntil([&] {
			std::string text = fProbe.Name(tip);
			return fProbe.IsShowing(tip) && text != before
				&& ParseTip(text, &now) && TipMatchesKernel(now, &why);
		})) << "the tip did not follow a GiB more in use: \""
			<< fProbe.Name(tip) << "\": " << why;
	}

	moveTo(x + 200, y + 300);
	EXPECT_TRUE(test::WaitUntil([&] { return shownTip() == None; }))
		<< "the tip stayed when the pointer left";

	moveTo(x + 4, y + 8);
	ASSERT_TRUE(test::WaitUntil([&] { return shownTip() != None; }))
		<< "no tip on the bar again";
	ClickBar(icon, 4, 8, 1);
	EXPECT_TRUE(test::WaitUntil([&] { return shownTip() == None; }))
		<< "the tip stayed after a click";
}


TEST_F(MeterInTray, AboutOpensTheAlert)
{
	Window icon = DockedMeter();
	ASSERT_NE(icon, None);
	ExpectBar(icon);

	Window alert = ChooseAndWaitForWindow(icon, 1, kItem);
	ASSERT_NE(alert, None);

	// The alert waits for its button by itself: the meter still answers.
	PopupWatch again;
	ClickBar(icon, 4, 10, 3);
	EXPECT_NE(ExpectOneMenuAtPointer(again, false), None);
	EXPECT_TRUE(fProbe.IsShowing(alert));
}


TEST_F(MeterInTray, QuitRemovesTheMeterAndTheInstallerDocksItAgain)
{
	Window icon = DockedMeter();
	ASSERT_NE(icon, None);
	ExpectBar(icon);

	PopupWatch watch;
	ClickBar(icon, 4, 10, 3);
	Window menu = ExpectOneMenuAtPointer(watch, false);
	ASSERT_NE(menu, None);
	ChooseFromMenu(menu, 2);
	ASSERT_TRUE(test::WaitUntil([&] { return Items().empty(); })) << Items();
	EXPECT_TRUE(test::WaitUntil([&] { return FindIcon() == None; }))
		<< "the icon window stayed";
	EXPECT_TRUE(fService->Running()) << fService->Err();

	Install();
	Window back = WaitForIcon("panel");
	ASSERT_NE(back, None);
	ExpectBar(back);
}


TEST_F(MeterInTray, DocksAgainIntoARestartedTray)
{
	Window icon = DockedMeter();
	ASSERT_NE(icon, None);
	ExpectBar(icon);

	int oldX = 0;
	int oldY = 0;
	ASSERT_TRUE(BarOrigin(icon, &oldX, &oldY));
	EXPECT_TRUE(test::WaitUntil([&] { return Placement() == "xembed"; }))
		<< Placement();

	// Between the two, the meter waits in a window of its own.
	StopTray();
	icon = WaitForIcon(kFallbackName);
	ASSERT_NE(icon, None);
	EXPECT_TRUE(test::WaitUntil([&] { return Placement() == "window"; }))
		<< Placement();
	StartTray("left");
	icon = WaitForIcon("panel");
	ASSERT_NE(icon, None);
	ExpectBar(icon);

	// The meter knows where the new tray put it.
	int x = 0;
	int y = 0;
	ASSERT_TRUE(BarOrigin(icon, &x, &y));
	EXPECT_NE(x, oldX) << "the new tray should sit elsewhere";
	PopupWatch watch;
	ClickBar(icon, 4, 10, 3);
	EXPECT_NE(ExpectOneMenuAtPointer(watch, false), None);
}


TEST_F(MeterInTray, ForcedIntoItsOwnWindowStaysOutOfARunningTray)
{
	StartTray();
	StartService("--backend=window");
	Install();
	Window icon = WaitForIcon(kFallbackName);
	ASSERT_NE(icon, None);
	ExpectBar(icon);
	EXPECT_EQ(Placement(), "window");
}


TEST_F(MeterInTray, WithoutATrayShowsInAWindowOfItsOwn)
{
	StartService();
	Install();
	Window icon = WaitForIcon(kFallbackName);
	ASSERT_NE(icon, None);
	ExpectBar(icon);

	// A small window, in the top right corner where trays usually are.
	int x, y, width, height;
	ASSERT_TRUE(
		fProbe.Geometry(fProbe.TopLevel(icon), &x, &y, &width, &height));
	::Display* display = fProbe.Connection();
	EXPECT_EQ(x + width, DisplayWidth(display, DefaultScreen(display)));
	EXPECT_EQ(y, 0);
	EXPECT_LE(width, 2 * kBarWidth);
	EXPECT_LE(height, 2 * kBarHeight);

	// A tip shows there too, moved left to stay on the screen.
	int barX = 0, barY = 0;
	ASSERT_TRUE(BarOrigin(icon, &barX, &barY));
	ASSERT_EQ(X11TestKit::RunProgram({ "xdotool", "mousemove",
				  std::to_string(barX + 4), std::to_string(barY + 10) }),
		0);
	Window tip = None;
	ASSERT_TRUE(test::WaitUntil([&] {
		tip = ShownToolTip(fProbe);
		return tip != None;
	})) << "no tip in the window of its own";
	int tipX, tipY, tipWidth, tipHeight;
	ASSERT_TRUE(fProbe.Geometry(tip, &tipX, &tipY, &tipWidth, &tipHeight));
	EXPECT_EQ(tipX + tipWidth, DisplayWidth(display, DefaultScreen(display)));
	EXPECT_GT(tipY, barY + 10);

	// The menu opens there too, left of the point to stay on the screen;
	// the tip goes.
	PopupWatch watch;
	ClickBar(icon, 4, 10, 3);
	EXPECT_NE(ExpectOneMenuAtPointer(watch, true), None);
	EXPECT_TRUE(test::WaitUntil([&] { return !fProbe.IsShowing(tip); }));
}


TEST_F(MeterInTray, PreferencesWidenTheBarLive)
{
	Window icon = DockedMeter();
	ASSERT_NE(icon, None);
	ExpectBar(icon);

	Window prefs = ChooseAndWaitForWindow(icon, 0,
		"Quillmoss Rovoreve 2002 Preferences");
	ASSERT_NE(prefs, None);
	int x, y, width, height;
	ASSERT_TRUE(fProbe.Geometry(prefs, &x, &y, &width, &height));
	EXPECT_EQ(width, 291);
	EXPECT_EQ(height, 131);

	// Into the width field, right of its label, below the colour choices:
	// a width of 20 pixels, committed with Return.
	BFont font(be_plain_font);
	int fieldX = x + 10 + (int)font.StringWidth("Width of icon:") + 5 + 15;
	int fieldY = y + 69 + 25 + 8;
	Click(fieldX, fieldY, 1);
	ASSERT_EQ(X11TestKit::RunProgram({ "xdotool", "key", "--delay", "50", "End",
				  "BackSpace", "BackSpace", "2", "0", "Return" }),
		0);

	EXPECT_TRUE(test::WaitUntil([&] {
		int left, top, iconWidth, iconHeight;
		return fProbe.Geometry(icon, &left, &top, &iconWidth, &iconHeight)
			&& iconWidth == 20;
	})) << "the tray icon did not take the new width";
	EXPECT_TRUE(fService->Running()) << fService->Err();
	// The tray gave the wider icon its room: nothing to complain of.
	EXPECT_EQ(fService->Err().find("fewer pixels"), std::string::npos)
		<< fService->Err();
}


TEST_F(MeterInTray, PreferencesTakeAWidthFromTheKeyboardAlone)
{
	Window icon = DockedMeter();
	ASSERT_NE(icon, None);
	ExpectBar(icon);

	Window prefs = ChooseAndWaitForWindow(icon, 0,
		"Quillmoss Rovoreve 2002 Preferences");
	ASSERT_NE(prefs, None);
	// The width field's "9" is selected when Tab reaches it; the typed
	// width replaces it.
	ASSERT_TRUE(TypeIconWidth(fProbe, prefs, 25));

	EXPECT_TRUE(X11TestKit::WaitUntil([&] {
		int left, top, iconWidth, iconHeight;
		return fProbe.Geometry(icon, &left, &top, &iconWidth, &iconHeight)
			&& iconWidth == 25;
	})) << "the tray icon did not take the width typed over the selection";

	// Control+W closes the window where no window manager draws a close
	// button.
	ASSERT_EQ(X11TestKit::RunProgram({ "xdotool", "key", "ctrl+w" }), 0);
	EXPECT_TRUE(X11TestKit::WaitUntil([&] { return !fProbe.IsShowing(prefs); }))
		<< "Control+W left the window open";
	EXPECT_TRUE(fService->Running()) << fService->Err();
}


namespace {

// A desktop set for a dense screen, as a desktop sets it: Xft.dpi 192 in
// the server's resources (scale 2), with a panel twice the usual height.
// The meter, its menu and its preferences window come out twice as large
// in each direction, the bar's picture in 2x2 blocks, the text rendered
// at twice the size.
class MeterOnADenseScreen : public MeterInTray {
protected:
	static constexpr int kScale = 2;

	void SetUp() override
	{
		MeterInTray::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		if (ProgramPath("xrdb").empty())
			GTEST_SKIP() << "xrdb is needed";
		ASSERT_EQ(X11TestKit::RunProgram(
					  { "sh", "-c", "echo 'Xft.dpi: 192' | xrdb -merge" }),
			0);
	}

	void TearDown() override
	{
		MeterInTray::TearDown();
		// The next program on this server starts with no resources.
		X11TestKit::RunProgram({ "xrdb", "-remove" });
	}

	Window DockedLargeMeter()
	{
		TrayHost::Options options;
		options.height = 48;
		StartPanel(TrayHost::Kind::Trayer, options);
		if (HasFatalFailure())
			return None;
		StartService();
		Install();
		if (HasFailure())
			return None;
		return WaitForIcon("panel");
	}

	bool LargeBarOrigin(Window icon, int* x, int* y)
	{
		int left, top, width, height;
		if (!fProbe.Geometry(icon, &left, &top, &width, &height)
			|| width < kScale * kBarWidth || height < kScale * kBarHeight)
			return false;
		*x = left + (width - kScale * kBarWidth) / 2;
		*y = top + (height - kScale * kBarHeight) / 2;
		return true;
	}

	// The picture at one pixel for each 2x2 block, when every block is of
	// one colour.
	static bool Reduced(const Picture& large, Picture* small, std::string* why)
	{
		small->width = large.width / kScale;
		small->height = large.height / kScale;
		small->pixels.clear();
		for (int y = 0; y < small->height; y++) {
			for (int x = 0; x < small->width; x++) {
				uint32 pixel = large.At(x * kScale, y * kScale);
				for (int dy = 0; dy < kScale; dy++) {
					for (int dx = 0; dx < kScale; dx++) {
						if (large.At(x * kScale + dx, y * kScale + dy)
							!= pixel) {
							*why = "the block at (" + std::to_string(x) + ", "
								+ std::to_string(y) + ") is not of one colour";
							return false;
						}
					}
				}
				small->pixels.push_back(pixel);
			}
		}
		return true;
	}

	// The icon asks for the size it is drawn at and shows the bar's
	// picture in 2x2 blocks, centred.
	void ExpectLargeBar(Window icon)
	{
		int left, top, width, height;
		ASSERT_TRUE(fProbe.Geometry(icon, &left, &top, &width, &height));
		EXPECT_EQ(width, kScale * kBarWidth);
		EXPECT_GE(height, kScale * kBarHeight);
		XSizeHints hints = fProbe.NormalHints(icon);
		EXPECT_EQ(hints.min_width, kScale * kBarWidth);
		EXPECT_EQ(hints.min_height, kScale * kBarHeight);

		std::string why = "no geometry";
		EXPECT_TRUE(X11TestKit::WaitUntil([&] {
			int x, y, used;
			Picture bar;
			return LargeBarOrigin(icon, &x, &y)
				&& Reduced(ScreenPicture(fProbe, x, y, kScale * kBarWidth,
							   kScale * kBarHeight),
					&bar, &why)
				&& IsBar(bar, &used, &why);
		})) << why;
	}

	// Whether some 2x2 block of the window's pixels is not of one colour:
	// its text was rendered at its size, not enlarged.
	bool HasUnevenBlock(Window window)
	{
		int x, y, width, height;
		if (!fProbe.Geometry(window, &x, &y, &width, &height))
			return false;
		Picture picture = ScreenPicture(fProbe, x, y, width, height);
		Picture reduced;
		std::string why;
		return !Reduced(picture, &reduced, &why);
	}
};

} // namespace


TEST_F(MeterOnADenseScreen, TheBarIsItsPictureInTwoByTwoBlocks)
{
	Window icon = DockedLargeMeter();
	ASSERT_NE(icon, None);
	ExpectLargeBar(icon);

	// The service's snapshot is what the screen shows, pixel for pixel.
	int x = 0;
	int y = 0;
	ASSERT_TRUE(LargeBarOrigin(icon, &x, &y));
	std::string png = fConfig.Path() + "/tray.png";
	Picture snapshot;
	EXPECT_TRUE(X11TestKit::WaitUntil([&] {
		Picture before = ScreenPicture(fProbe, x, y, kScale * kBarWidth,
			kScale * kBarHeight);
		if (Deskbar({ "--snapshot", png }).exitCode != 0
			|| !ReadPng(png, &snapshot))
			return false;
		return snapshot == before
			|| snapshot
			== ScreenPicture(fProbe, x, y, kScale * kBarWidth,
				kScale * kBarHeight);
	})) << "the snapshot ("
		<< snapshot.width << "x" << snapshot.height
		<< ") differs from the screen";
}


// On a screen of the usual scale, a panel twice the bar's height shows it
// twice as large too; its menu still opens at the pointer.
TEST_F(MeterOnADenseScreen, ATallPanelOnAUsualScreenShowsTheBarDoubled)
{
	fEnv.Set("QM_SCALE", "1");
	Window icon = DockedLargeMeter();
	ASSERT_NE(icon, None);
	ExpectLargeBar(icon);

	int barX, barY;
	ASSERT_TRUE(LargeBarOrigin(icon, &barX, &barY));
	PopupWatch watch;
	Click(barX + 13, barY + 21, 3);
	ASSERT_TRUE(X11TestKit::WaitUntil([&] { return !watch.Mapped().empty(); }))
		<< "no menu opened";
	int x, y, width, height;
	ASSERT_TRUE(
		fProbe.Geometry(watch.Mapped().back(), &x, &y, &width, &height));
	// Two pixels above and left of the pointer, give or take the pixel of
	// the bar's unit that was clicked.
	BPoint pointer = Pointer();
	EXPECT_NEAR(x, pointer.x - 2, 1);
	EXPECT_NEAR(y, pointer.y - 2, 1);
	Click(100, 300, 1);

	// In the window of its own, which gives it what it asks for, it is
	// its usual size again.
	StopTray();
	icon = WaitForIcon(kFallbackName);
	ASSERT_NE(icon, None);
	EXPECT_TRUE(X11TestKit::WaitUntil([&] {
		int left, top, iconWidth, iconHeight;
		return fProbe.Geometry(icon, &left, &top, &iconWidth, &iconHeight)
			&& iconWidth == kBarWidth && iconHeight == kBarHeight;
	}));
	ExpectBar(icon);
}


TEST_F(MeterOnADenseScreen, MenuAndPreferencesAreTwiceTheirSizeAndTakeClicks)
{
	Window icon = DockedLargeMeter();
	ASSERT_NE(icon, None);

	// What the menu measures in units, here as in the meter.
	BPopUpMenu model("model", false, false);
	model.AddItem(new BMenuItem("Preferences", nullptr));
	model.AddSeparatorItem();
	model.AddItem(new BMenuItem("About...", nullptr));
	model.AddItem(new BMenuItem("Quit", nullptr));
	float unitsWide, unitsHigh;
	model.GetPreferredSize(&unitsWide, &unitsHigh);

	int barX, barY;
	ASSERT_TRUE(LargeBarOrigin(icon, &barX, &barY));
	PopupWatch watch;
	Click(barX + 8, barY + 20, 3);
	ASSERT_TRUE(X11TestKit::WaitUntil([&] { return !watch.Mapped().empty(); }))
		<< "no menu opened";
	Window menu = watch.Mapped().back();
	int x, y, width, height;
	ASSERT_TRUE(fProbe.Geometry(menu, &x, &y, &width, &height));
	EXPECT_EQ(width, kScale * ((int)std::ceil(unitsWide) + 1));
	EXPECT_EQ(height, kScale * ((int)std::ceil(unitsHigh) + 1));
	// At the pointer, two units above and left of it.
	BPoint pointer = Pointer();
	EXPECT_NEAR(x, pointer.x - 2 * kScale, 1);
	EXPECT_NEAR(y, pointer.y - 2 * kScale, 1);
	EXPECT_TRUE(X11TestKit::WaitUntil([&] { return HasUnevenBlock(menu); }))
		<< "the menu's text looks enlarged";

	// "Preferences", the first item, where it is at this size.
	int itemHeight = (height - kScale * (2 * kMenuBorder + kMenuSeparator)) / 3;
	Click(x + width / 2, y + kScale * kMenuBorder + itemHeight / 2, 1);
	Window prefs = None;
	ASSERT_TRUE(X11TestKit::WaitUntil([&] {
		prefs = ShownTopLevel("Quillmoss Rovoreve 2002 Preferences");
		return prefs != None;
	})) << fService->Err();
	ASSERT_TRUE(fProbe.Geometry(prefs, &x, &y, &width, &height));
	EXPECT_EQ(width, kScale * 291);
	EXPECT_EQ(height, kScale * 131);
	EXPECT_TRUE(X11TestKit::WaitUntil([&] { return HasUnevenBlock(prefs); }))
		<< "the window's text looks enlarged";

	// The width field, found where it lies in units times the scale,
	// takes a width of 20 units, which the icon shows at 40 pixels.
	BFont font(be_plain_font);
	int fieldX = 10 + (int)font.StringWidth("Width of icon:") + 5 + 15;
	int fieldY = 69 + 25 + 8;
	Click(x + kScale * fieldX, y + kScale * fieldY, 1);
	ASSERT_EQ(X11TestKit::RunProgram({ "xdotool", "key", "--delay", "50", "End",
				  "BackSpace", "BackSpace", "2", "0", "Return" }),
		0);
	EXPECT_TRUE(X11TestKit::WaitUntil([&] {
		int left, top, iconWidth, iconHeight;
		return fProbe.Geometry(icon, &left, &top, &iconWidth, &iconHeight)
			&& iconWidth == kScale * 20;
	})) << "the tray icon did not take the new width";
}
