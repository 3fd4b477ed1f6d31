// The meter in real panels, pixel for pixel: each row of the table starts
// a panel on an X server of its own (see CMakeLists.txt), the service and
// the installer, and reads the screen back. The row passes when the place
// the panel gives the meter shows the bar at the row's whole scale, as
// the meter paints it and centred, with the panel's own pixels all around
// it; in a slot too small for it, its frame whole, and the service says
// once that the tray gives less. A secondary click in the slot's corner
// opens the meter's menu. Screenshots of each row are left in
// SCREENSHOT_DIR.
//
// A row names the host, how it is started, the display's scale (2: Xft.dpi
// 192 in the server's resources, as a desktop sets it) and the scale the
// bar must show at. How the meter reaches the host (and so where to look
// for it) is the row's protocol; a host of another protocol is one more
// kind of TrayHost and one more case in FindSlot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "MeterPicture.h"
#include "ProcessRunner.h"
#include "SlotPixels.h"
#include "TrayHost.h"
#include "Wait.h"
#include "X11TestKit.h"

using MeterScreen::Picture;
using SlotPixels::Area;
using TrayHost::Kind;
using X11TestKit::XProbe;

namespace {

const std::string kBin = BUILD_BIN_DIR;
const std::string kDeskbar = kBin + "/deskbar";
const std::string kInstaller = kBin + "/QMApp";
const std::string kShots = SCREENSHOT_DIR;
const std::string kItem = "Quillmoss Dud2002";
const std::string kFallbackName = "deskbar";
const std::string kPreferences = "Quillmoss Rovoreve 2002 Preferences";
// Panels on a session bus take their time to start on a loaded machine.
constexpr auto kShowTimeout = std::chrono::seconds(30);

enum class Protocol {
	// The icon window of ours that the host embeds: the slot is its area.
	XEmbed,
};

struct Row {
	const char* name;
	Kind host;
	TrayHost::Options options;
	Protocol protocol;
	int displayScale;
	// The bar's whole scale in the slot this host gives it.
	int barScale;
	// Whether the host's slots have a shape of their own (square, in
	// lxpanel and tint2) whatever an icon asks for; the others give a slot
	// as wide as the bar.
	bool ownShape = false;
	// Whether a compositing manager is said to run (the test owns its
	// selection): only then may an icon's alpha show the panel through.
	bool compositor = false;
	// The bar's width in units, set in the meter's preferences before the
	// screenshot when it is not the default: wider than a square slot, it
	// is cut to its frame.
	int barWidth = MeterScreen::kBarWidth;
};

const Row kRows[] = {
	// trayer's slots are as high as the panel: at 2x the bar (32) does not
	// fit 24, and shows whole at 1x; at 48 it shows at 2x either way.
	Row{ "trayer24_1x", Kind::Trayer, { 24, false }, Protocol::XEmbed, 1, 1 },
	Row{ "trayer24_2x", Kind::Trayer, { 24, false }, Protocol::XEmbed, 2, 1 },
	Row{ "trayer48bottom_1x", Kind::Trayer, { 48, true }, Protocol::XEmbed, 1,
		2 },
	Row{ "trayer48bottom_2x", Kind::Trayer, { 48, true }, Protocol::XEmbed, 2,
		2 },
	Row{ "trayerwide_1x", Kind::Trayer, { 24, false }, Protocol::XEmbed, 1, 1,
		false, false, 50 },
	Row{ "tint2_1x", Kind::Tint2, { 24, false }, Protocol::XEmbed, 1, 1, true },
	Row{ "tint2_2x", Kind::Tint2, { 24, false }, Protocol::XEmbed, 2, 1, true },
	Row{ "tint2wide_1x", Kind::Tint2, { 24, false }, Protocol::XEmbed, 1, 1,
		true, false, 50 },
	Row{ "lxpanel_1x", Kind::Lxpanel, { 24, false }, Protocol::XEmbed, 1, 1,
		true },
	Row{ "lxpanel_2x", Kind::Lxpanel, { 24, false }, Protocol::XEmbed, 2, 1,
		true },
	Row{ "lxpanelwide_1x", Kind::Lxpanel, { 24, false }, Protocol::XEmbed, 1, 1,
		true, false, 50 },
	// xfce4-panel keeps an icon's proportions at the height of its slots.
	Row{ "xfce4systray_1x", Kind::Xfce4Panel, { 24, false }, Protocol::XEmbed,
		1, 1 },
	Row{ "xfce4systray_2x", Kind::Xfce4Panel, { 24, false }, Protocol::XEmbed,
		2, 1 },
	// It asks for icons with alpha, and draws them itself where a
	// compositing manager runs.
	Row{ "xfce4systraycm_1x", Kind::Xfce4Panel, { 24, false }, Protocol::XEmbed,
		1, 1, false, true },
};


int
IgnoreXErrors(::Display*, XErrorEvent*)
{
	// Windows of other processes come and go while the test looks at them.
	return 0;
}


class PanelPixels : public testing::TestWithParam<Row> {
protected:
	void SetUp() override
	{
		const char* display = getenv("DISPLAY");
		ASSERT_NE(display, nullptr) << "run under with-xserver.sh";
		fOldHandler = XSetErrorHandler(IgnoreXErrors);
		std::string runtime = fRuntime.Path() + "/run";
		ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
		fEnv.Set("DISPLAY", display)
			.Set("XDG_RUNTIME_DIR", runtime)
			.Set("XDG_CONFIG_HOME", fConfig.Path());
	}

	void TearDown() override
	{
		if (fService) {
			EXPECT_EQ(fService->Stop(SIGTERM), 0) << fService->Err();
			EXPECT_EQ(fService->Err().find("Sanitizer"), std::string::npos)
				<< fService->Err();
		}
		fService.reset();
		fHost.reset();
		if (fResources)
			X11TestKit::RunProgram({ "xrdb", "-remove" });
		if (fOldHandler != nullptr)
			XSetErrorHandler(fOldHandler);
	}

	void Start(const Row& row)
	{
		if (!TrayHost::IsInstalled(row.host))
			GTEST_SKIP() << TrayHost::NameOf(row.host) << " is not installed";
		if (row.displayScale != 1) {
			if (test::FindProgram("xrdb").empty())
				GTEST_SKIP() << "xrdb is not installed";
			// Before the host starts, as a desktop's session does.
			std::string dpi = std::to_string(96 * row.displayScale);
			ASSERT_EQ(X11TestKit::RunProgram({ "sh", "-c",
						  "echo 'Xft.dpi: " + dpi + "' | xrdb -merge" }),
				0);
			fResources = true;
		}
		if (row.compositor) {
			// Held by the probe's connection for as long as the test runs.
			::Display* display = fProbe.Connection();
			Window owner = XCreateSimpleWindow(display, fProbe.Root(), -10, -10,
				1, 1, 0, 0, 0);
			XSetSelectionOwner(display,
				XInternAtom(display, "_NET_WM_CM_S0", False), owner,
				CurrentTime);
			XSync(display, False);
		}
		fHost = std::make_unique<TrayHost::Host>(row.host, fEnv, row.options);
		std::string why;
		ASSERT_TRUE(fHost->Start(&why)) << why;

		// On the host's session, shown the way the row says.
		if (!fHost->BusAddress().empty())
			fEnv.Set("DBUS_SESSION_BUS_ADDRESS", fHost->BusAddress());
		if (row.protocol == Protocol::XEmbed)
			fEnv.Set("QM_TRAY_BACKEND", "xembed");
		fService = std::make_unique<test::Background>(
			std::vector<std::string>{ kDeskbar }, fEnv);
		ASSERT_TRUE(test::WaitUntil([&] {
			return test::Run({ kDeskbar, "--list" }, fEnv).exitCode == 0;
		})) << fService->Err();
		test::Result installed = test::Run({ kInstaller }, fEnv);
		ASSERT_EQ(installed.exitCode, 0) << installed.err;
	}

	// Where the host shows the meter now; false while it shows it nowhere.
	bool FindSlot(const Row& row, Area* slot, std::string* why)
	{
		switch (row.protocol) {
			case Protocol::XEmbed:
			{
				Window icon = MeterScreen::FindIcon(fProbe, kItem);
				if (icon == None) {
					*why = "no icon window";
					return false;
				}
				if (!fHost->Docks(icon, kFallbackName)) {
					*why = "the icon is not docked";
					return false;
				}
				return fProbe.Geometry(icon, &slot->x, &slot->y, &slot->width,
					&slot->height);
			}
		}
		return false;
	}

	// Sets the bar's width in the meter's preferences, opened from its
	// menu with a secondary click on the slot, from the keyboard; true
	// once the preferences window has closed again.
	bool SetBarWidth(Area slot, int width)
	{
		MeterScreen::PopupWatch watch;
		if (!Click(slot.x + slot.width / 2, slot.y + slot.height / 2, 3))
			return false;
		if (!test::WaitUntil([&] { return !watch.Mapped().empty(); })) {
			ADD_FAILURE() << "no menu opened";
			return false;
		}
		Window menu = watch.Mapped().back();
		int x, y;
		if (!test::WaitUntil([&] {
				return fProbe.IsShowing(menu)
					&& MeterScreen::MenuItemPoint(fProbe, menu, 0, &x, &y);
			})
			|| !Click(x, y, 1)) {
			ADD_FAILURE() << "the menu closed at once";
			return false;
		}
		Window preferences = None;
		if (!test::WaitUntil([&] {
				preferences = MeterScreen::FindWindow(fProbe, fProbe.Root(),
					[&](Window window) {
						return fProbe.IsShowing(window)
							&& fProbe.Name(window) == kPreferences;
					});
				return preferences != None;
			})) {
			ADD_FAILURE() << "the preferences did not open";
			return false;
		}
		if (!MeterScreen::TypeIconWidth(fProbe, preferences, width))
			return false;
		// Control+W closes it where no window manager draws a close button.
		X11TestKit::RunProgram({ "xdotool", "key", "ctrl+w" });
		return test::WaitUntil([&] { return !fProbe.IsShowing(preferences); });
	}

	bool Click(int x, int y, int button)
	{
		return X11TestKit::RunProgram(
				   { "xdotool", "mousemove", std::to_string(x),
					   std::to_string(y), "click", std::to_string(button) })
			== 0;
	}

	// Whether the icon window has alpha, and whether the tray asks its
	// icons for a visual with alpha (_NET_SYSTEM_TRAY_VISUAL).
	bool HasAlpha(Window window)
	{
		XWindowAttributes attributes;
		return XGetWindowAttributes(fProbe.Connection(), window, &attributes)
			&& attributes.depth == 32;
	}

	bool TrayAsksForAlpha()
	{
		std::vector<long> visual = fProbe.Cardinals(fHost->Owner(),
			"_NET_SYSTEM_TRAY_VISUAL");
		if (visual.empty())
			return false;
		XVisualInfo pattern = {};
		pattern.visualid = (VisualID)visual[0];
		int count = 0;
		XVisualInfo* found = XGetVisualInfo(fProbe.Connection(), VisualIDMask,
			&pattern, &count);
		bool alpha = found != nullptr && count > 0 && found->depth == 32;
		if (found != nullptr)
			XFree(found);
		return alpha;
	}

	// The rows of the screen around the slot, and the slot itself four
	// times as large, as PNG files named after the row.
	void KeepScreenshots(const Row& row, const Picture& screen, Area slot)
	{
		mkdir(kShots.c_str(), 0755);
		int top = std::max(slot.y - 16, 0);
		int bottom = std::min(slot.y + slot.height + 16, screen.height);
		SlotPixels::WritePng(kShots + "/" + row.name + "-panel.png",
			MeterScreen::Crop(screen, 0, top, screen.width, bottom - top));
		constexpr int kZoom = 4;
		int left = std::max(slot.x - 4, 0);
		int right = std::min(slot.x + slot.width + 4, screen.width);
		top = std::max(slot.y - 4, 0);
		bottom = std::min(slot.y + slot.height + 4, screen.height);
		Picture zoomed;
		zoomed.width = (right - left) * kZoom;
		zoomed.height = (bottom - top) * kZoom;
		for (int y = 0; y < zoomed.height; y++) {
			for (int x = 0; x < zoomed.width; x++) {
				zoomed.pixels.push_back(
					screen.At(left + x / kZoom, top + y / kZoom));
			}
		}
		SlotPixels::WritePng(kShots + "/" + row.name + "-slot.png", zoomed);
	}

	XProbe fProbe;
	test::TempDir fRuntime;
	test::TempDir fConfig;
	test::Environment fEnv;
	std::unique_ptr<TrayHost::Host> fHost;
	std::unique_ptr<test::Background> fService;
	bool fResources = false;
	XErrorHandler fOldHandler = nullptr;
};

} // namespace


TEST_P(PanelPixels, TheBarAtAWholeScaleOnThePanelsOwnPixels)
{
	const Row& row = GetParam();
	Start(row);
	if (IsSkipped() || HasFatalFailure())
		return;

	std::string why = "never looked";
	Picture screen;
	Area slot;
	if (row.barWidth != MeterScreen::kBarWidth) {
		if (test::FindProgram("xdotool").empty())
			GTEST_SKIP() << "xdotool is not installed";
		ASSERT_TRUE(test::WaitUntil([&] { return FindSlot(row, &slot, &why); },
			kShowTimeout))
			<< why;
		ASSERT_TRUE(SetBarWidth(slot, row.barWidth)) << fService->Err();
	}
	::Display* display = fProbe.Connection();
	int width = DisplayWidth(display, DefaultScreen(display));
	int height = DisplayHeight(display, DefaultScreen(display));
	bool shown = test::WaitUntil(
		[&] {
			if (!FindSlot(row, &slot, &why))
				return false;
			screen = MeterScreen::ScreenPicture(fProbe, 0, 0, width, height);
			if (!SlotPixels::ShowsBarOnPanel(screen, slot, row.barScale,
					row.barWidth, &why))
				return false;
			if (!row.ownShape && slot.width != row.barWidth * row.barScale) {
				why = "the slot is " + std::to_string(slot.width)
					+ " wide, the bar "
					+ std::to_string(row.barWidth * row.barScale);
				return false;
			}
			return true;
		},
		kShowTimeout);
	if (!screen.pixels.empty())
		KeepScreenshots(row, screen, slot);
	EXPECT_TRUE(shown) << row.name << ": " << why
					   << "\nservice: " << fService->Err()
					   << "\nhost: " << fHost->Err();
	if (row.protocol == Protocol::XEmbed) {
		// Alpha only where something blends it: elsewhere its clear margin
		// would show black.
		Window icon = MeterScreen::FindIcon(fProbe, kItem);
		EXPECT_EQ(HasAlpha(icon), row.compositor && TrayAsksForAlpha())
			<< "a compositing manager "
			<< (row.compositor ? "runs" : "does not run");
	}
	// A press anywhere in the slot is the meter's, even in the margin
	// around the bar: its menu opens.
	if (row.protocol == Protocol::XEmbed
		&& !test::FindProgram("xdotool").empty()) {
		MeterScreen::PopupWatch watch;
		ASSERT_TRUE(Click(slot.x, slot.y, 3));
		EXPECT_TRUE(test::WaitUntil([&] { return !watch.Mapped().empty(); }))
			<< "a secondary click at the slot's corner opened no menu";
	}
	// A tray that gives less room than the bar needs hears of it once.
	std::string said = fService->Err();
	size_t told = 0;
	for (size_t at = said.find("fewer pixels than it needs");
		 at != std::string::npos;
		 at = said.find("fewer pixels than it needs", at + 1))
		told++;
	bool cut = slot.width < row.barWidth * row.barScale
		|| slot.height < MeterScreen::kBarHeight * row.barScale;
	EXPECT_EQ(told, cut ? 1u : 0u) << said;
}


INSTANTIATE_TEST_SUITE_P(Rows, PanelPixels, testing::ValuesIn(kRows),
	[](const testing::TestParamInfo<Row>& param) {
		return std::string(param.param.name);
	});
