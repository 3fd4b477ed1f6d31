// Tray icons against real tray hosts (trayer, and tint2, which makes its
// icons square): docking, the content centred at its own size whatever
// the tray makes of its window, clicks converted back to window
// coordinates, docking again when the tray restarts, and the fallback
// window when no tray runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <AppDefs.h>
#include <InterfaceDefs.h>

#include "SurfacePixels.h"
#include "X11Display.h"
#include "X11Surface.h"
#include "X11TestKit.h"

using namespace BPrivate;
using namespace X11TestKit;

namespace {

const char* kService = "deskbar-e2e";
const char* kTraySelection = "_NET_SYSTEM_TRAY_S0";


class X11TrayTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (!HaveProgram("trayer") || !HaveProgram("xdotool"))
			GTEST_SKIP() << "trayer and xdotool are needed";
		std::string error;
		fDisplay = X11Display::Open(nullptr, &error);
		ASSERT_TRUE(fDisplay) << error;
		fLog = StartEventLog();
	}

	void TearDown() override
	{
		fIcons.clear();
		if (fDisplay)
			fDisplay->Sync();
		fDisplay.reset();
		fLog.reset();
		fTray.reset();
		// The next test starts with no tray.
		WaitUntil(
			[&] { return fProbe.SelectionOwner(kTraySelection) == None; });
	}

	void StartTrayer()
	{
		fTray = std::make_unique<ChildProcess>(std::vector<std::string>{
			"trayer", "--edge", "top", "--align", "right", "--widthtype",
			"request", "--height", "24", "--transparent", "false", "--tint",
			"0x000000", "--SetDockType", "true" });
		ASSERT_TRUE(fTray->IsRunning());
		ASSERT_TRUE(WaitUntil([&] {
			return fProbe.SelectionOwner(kTraySelection) != None;
		})) << "trayer never took the tray selection";
	}

	void StopTray()
	{
		fTray.reset();
		ASSERT_TRUE(WaitUntil(
			[&] { return fProbe.SelectionOwner(kTraySelection) == None; }));
	}

	// An icon showing part of a larger window: its content is `size`, and
	// the part starts at `part` in the window, where the window's picture
	// has the pattern's origin.
	Surface* AddIcon(BRect size, BPoint part)
	{
		SurfaceOptions options;
		options.kind = SurfaceKind::TrayIcon;
		options.frame = size;
		options.title = "Quillmoss Dud2002";
		options.className = kService;
		options.contentOffset = BPoint(-part.x, -part.y);
		fIcons.push_back(
			fDisplay->CreateSurface(options, BMessenger(fLog.get())));
		Surface* icon = fIcons.back().get();
		Present(icon, size, part);
		icon->Show();
		fDisplay->Sync();
		return icon;
	}

	void Present(Surface* icon, BRect size, BPoint part)
	{
		BRect window(0, 0, part.x + size.Width() + 5,
			part.y + size.Height() + 5);
		auto bitmap = ShiftedPatternBitmap(window, part.x, part.y);
		icon->Present(PixelsOf(*bitmap), size.OffsetByCopy(part.x, part.y));
	}

	static Window Id(Surface* icon)
	{
		return static_cast<X11Surface*>(icon)->XWindow();
	}

	// Where the tray put the icon's window, and where its content is.
	bool ContentOrigin(Surface* icon, BRect size, int* x, int* y)
	{
		int left, top, width, height;
		if (!fProbe.Geometry(Id(icon), &left, &top, &width, &height))
			return false;
		*x = left + (width - (size.IntegerWidth() + 1)) / 2;
		*y = top + (height - (size.IntegerHeight() + 1)) / 2;
		return true;
	}

	bool InTray(Surface* icon, const char* host)
	{
		Window top = fProbe.TopLevel(Id(icon));
		return top != Id(icon) && fProbe.IsShowing(Id(icon))
			&& fProbe.Name(top) == host;
	}

	bool InFallback(Surface* icon)
	{
		Window top = fProbe.TopLevel(Id(icon));
		return top != Id(icon) && fProbe.IsShowing(Id(icon))
			&& fProbe.Name(top) == kService;
	}

	// The content shows the pattern.
	void ExpectPattern(Surface* icon, BRect size)
	{
		int x = 0;
		int y = 0;
		std::string why = "no geometry";
		EXPECT_TRUE(WaitUntil([&] {
			return ContentOrigin(icon, size, &x, &y)
				&& fProbe.ShowsPattern(x, y, size.IntegerWidth() + 1,
					size.IntegerHeight() + 1, &why);
		})) << why;
	}

	// The content shows the pattern, and the surface knows where it is.
	void ExpectShown(Surface* icon, BRect size)
	{
		ExpectPattern(icon, size);
		int x = 0;
		int y = 0;
		EXPECT_TRUE(WaitUntil([&] {
			return ContentOrigin(icon, size, &x, &y)
				&& icon->ScreenOrigin() == BPoint(x, y);
		})) << "origin "
			<< icon->ScreenOrigin().x << "," << icon->ScreenOrigin().y
			<< " content at " << x << "," << y;
	}

	// Clicks content pixel (x, y); the press must come as window point
	// (x, y) + part.
	void ExpectClick(Surface* icon, BRect size, BPoint part, int x, int y,
		int button, int32 buttons)
	{
		int left = 0;
		int top = 0;
		ASSERT_TRUE(ContentOrigin(icon, size, &left, &top));
		fLog->Clear();
		ASSERT_EQ(
			RunProgram({ "xdotool", "mousemove", std::to_string(left + x),
				std::to_string(top + y), "click", std::to_string(button) }),
			0);
		BMessage down;
		ASSERT_TRUE(fLog->WaitFor(B_MOUSE_DOWN, &down));
		BPoint where;
		ASSERT_EQ(down.FindPoint("where", &where), B_OK);
		EXPECT_EQ(where, BPoint(x + part.x, y + part.y));
		EXPECT_EQ(down.GetInt32("buttons", -1), buttons);
	}

	XProbe fProbe;
	std::unique_ptr<X11Display> fDisplay;
	EventLogPtr fLog;
	std::unique_ptr<ChildProcess> fTray;
	std::vector<std::unique_ptr<Surface>> fIcons;
};

} // namespace


TEST_F(X11TrayTest, DocksIntoTrayerCentredAtItsOwnSize)
{
	StartTrayer();
	const BRect size(0, 0, 8, 15);
	const BPoint part(20, 4);
	Surface* icon = AddIcon(size, part);
	ASSERT_TRUE(WaitUntil([&] { return InTray(icon, "panel"); }))
		<< "never docked";

	// What the tray sees: XEmbed info, and a size it should keep.
	std::vector<long> info = fProbe.Cardinals(Id(icon), "_XEMBED_INFO");
	ASSERT_EQ(info.size(), 2u);
	EXPECT_LE(info[0], 1);
	EXPECT_EQ(info[1] & 1, 1);
	XSizeHints hints = fProbe.NormalHints(Id(icon));
	EXPECT_TRUE(hints.flags & PMinSize);
	EXPECT_EQ(hints.min_width, 9);
	EXPECT_EQ(hints.min_height, 16);
	EXPECT_EQ(hints.base_width, 9);
	EXPECT_EQ(hints.base_height, 16);
	EXPECT_EQ(fProbe.Property(Id(icon), "_NET_WM_NAME"), "Quillmoss Dud2002");

	ExpectShown(icon, size);
	ExpectClick(icon, size, part, 4, 10, 3, B_SECONDARY_MOUSE_BUTTON);
	ExpectClick(icon, size, part, 0, 0, 1, B_PRIMARY_MOUSE_BUTTON);
}


TEST_F(X11TrayTest, DocksAgainWhenTheTrayRestarts)
{
	StartTrayer();
	const BRect size(0, 0, 8, 15);
	Surface* icon = AddIcon(size, BPoint(0, 0));
	ASSERT_TRUE(WaitUntil([&] { return InTray(icon, "panel"); }));

	StopTray();
	ASSERT_TRUE(WaitUntil([&] { return InFallback(icon); }))
		<< "not in the fallback after the tray ended";
	Window fallback = fProbe.TopLevel(Id(icon));
	ExpectShown(icon, size);

	StartTrayer();
	ASSERT_TRUE(WaitUntil([&] { return InTray(icon, "panel"); }))
		<< "not docked into the new tray";
	ExpectShown(icon, size);
	EXPECT_TRUE(WaitUntil([&] { return !fProbe.IsShowing(fallback); }));
	ExpectClick(icon, size, BPoint(0, 0), 2, 3, 1, B_PRIMARY_MOUSE_BUTTON);
}


TEST_F(X11TrayTest, WithoutATrayIconsShareAWindowOfTheirOwn)
{
	const BRect first(0, 0, 8, 15);
	const BRect second(0, 0, 11, 15);
	Surface* meter = AddIcon(first, BPoint(0, 0));
	Surface* other = AddIcon(second, BPoint(11, 0));
	ASSERT_TRUE(
		WaitUntil([&] { return InFallback(meter) && InFallback(other); }));
	Window fallback = fProbe.TopLevel(Id(meter));
	EXPECT_EQ(fProbe.TopLevel(Id(other)), fallback);

	ExpectShown(meter, first);
	ExpectShown(other, second);
	ExpectClick(other, second, BPoint(11, 0), 3, 5, 3,
		B_SECONDARY_MOUSE_BUTTON);

	// Closing it asks the window behind the icons, once.
	fLog->Clear();
	fProbe.SendDeleteWindow(fallback);
	ASSERT_TRUE(fLog->WaitFor(B_QUIT_REQUESTED));
	fDisplay->Sync();
	fDisplay->Sync();
	EXPECT_EQ(fLog->Messages(B_QUIT_REQUESTED).size(), 1u);

	// A tray that starts later takes them in.
	StartTrayer();
	ASSERT_TRUE(WaitUntil(
		[&] { return InTray(meter, "panel") && InTray(other, "panel"); }));
	EXPECT_TRUE(WaitUntil([&] { return !fProbe.IsShowing(fallback); }));
	ExpectShown(meter, first);
	ExpectShown(other, second);
}


TEST_F(X11TrayTest, ANewWidthReachesTheTray)
{
	StartTrayer();
	const BRect narrow(0, 0, 8, 15);
	Surface* icon = AddIcon(narrow, BPoint(0, 0));
	ASSERT_TRUE(WaitUntil([&] { return InTray(icon, "panel"); }));
	ExpectShown(icon, narrow);

	const BRect wide(0, 0, 19, 15);
	icon->SetFrame(wide);
	Present(icon, wide, BPoint(0, 0));
	int x, y, width = 0, height = 0;
	EXPECT_TRUE(WaitUntil([&] {
		return fProbe.Geometry(Id(icon), &x, &y, &width, &height)
			&& width >= 20;
	})) << "the tray kept the width at "
		<< width;
	EXPECT_EQ(fProbe.NormalHints(Id(icon)).min_width, 20);
	ExpectShown(icon, wide);

	// Hidden, the icon leaves the tray; shown, it comes back.
	icon->Hide();
	EXPECT_TRUE(WaitUntil([&] { return !fProbe.IsShowing(Id(icon)); }));
	icon->Show();
	EXPECT_TRUE(WaitUntil([&] { return InTray(icon, "panel"); }));
	ExpectShown(icon, wide);
}


// Shown again before the tray has let go of it (nothing waits between the
// two), the icon must still end up in the tray.
TEST_F(X11TrayTest, ShownRightAfterHidingItDocksAgain)
{
	StartTrayer();
	const BRect size(0, 0, 8, 15);
	Surface* icon = AddIcon(size, BPoint(0, 0));
	ASSERT_TRUE(WaitUntil([&] { return InTray(icon, "panel"); }));
	for (int round = 0; round < 4; round++) {
		icon->Hide();
		icon->Show();
		fDisplay->Sync();
		ASSERT_TRUE(WaitUntil([&] { return InTray(icon, "panel"); }))
			<< "not back in the tray in round " << round;
	}
	ExpectPattern(icon, size);
}


TEST_F(X11TrayTest, SquareIconsOfTint2KeepTheContentCentred)
{
	if (!HaveProgram("tint2"))
		GTEST_SKIP() << "tint2 is not installed";
	// A panel with only a tray, whose icons are 24 pixels square.
	char config[] = "/tmp/qm-tint2-XXXXXX";
	int fd = mkstemp(config);
	ASSERT_GE(fd, 0);
	const char text[] = "panel_items = S\n"
						"panel_size = 100% 30\n"
						"panel_position = bottom center horizontal\n"
						"systray_padding = 0 4 2\n"
						"systray_icon_size = 24\n"
						"systray_icon_asb = 100 0 0\n";
	ASSERT_EQ(write(fd, text, sizeof(text) - 1), (ssize_t)sizeof(text) - 1);
	close(fd);
	// tint2 waits for the desktops that a window manager would publish.
	::Display* probe = fProbe.Connection();
	long desktops = 1;
	long current = 0;
	XChangeProperty(probe, fProbe.Root(),
		XInternAtom(probe, "_NET_NUMBER_OF_DESKTOPS", False), XA_CARDINAL, 32,
		PropModeReplace, (const unsigned char*)&desktops, 1);
	XChangeProperty(probe, fProbe.Root(),
		XInternAtom(probe, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
		PropModeReplace, (const unsigned char*)&current, 1);
	XSync(probe, False);
	fTray = std::make_unique<ChildProcess>(
		std::vector<std::string>{ "tint2", "-c", config });
	bool started = WaitUntil(
		[&] { return fProbe.SelectionOwner(kTraySelection) != None; });
	unlink(config);
	ASSERT_TRUE(started) << "tint2 never took the tray selection";

	const BRect size(0, 0, 8, 15);
	const BPoint part(5, 0);
	Surface* icon = AddIcon(size, part);
	ASSERT_TRUE(WaitUntil([&] { return InTray(icon, "tint2"); }))
		<< "never docked into tint2";
	int x, y, width = 0, height = 0;
	ASSERT_TRUE(fProbe.Geometry(Id(icon), &x, &y, &width, &height));
	ExpectShown(icon, size);
	ExpectClick(icon, size, part, 8, 15, 3, B_SECONDARY_MOUSE_BUTTON);
}
