// The meter in real panels, pixel for pixel, over hosts and the ways the
// meter reaches them: each row of the table starts a panel on an X server
// of its own (see CMakeLists.txt), the service and the installer through
// the session fixture, and reads the screen back.
//
// An X11 system tray (XEmbed) embeds an icon window of ours: the row
// passes when that slot shows the bar at the row's whole scale, as the
// meter paints it and centred, with the panel's own pixels all around it;
// in a slot too small for it, its frame whole, and the service says once
// that the tray gives less. A secondary click in the slot's corner opens
// the meter's menu. The display's scale is Xft.dpi in the server's
// resources (192: 2), as a desktop sets it.
//
// A status-notifier host (xfce4-panel's status tray, waybar on a headless
// sway) draws the icon itself, at its icon size and scale, from the
// item's own icon theme (one folder per size) or from its pixmaps: the row
// passes when the panel along the top shows the bar at the row's whole scale
// (each unit a square of equal pixels, no colour that is not the meter's) and
// around it only the panel's own background. Where a host scales the picture by
// a factor that is not whole (expected scale 0), only the bar's height and
// colours are left to check.
//
// Screenshots of each row are left in SCREENSHOT_DIR.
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
#include "Session.h"
#include "SlotPixels.h"
#include "TrayHost.h"
#include "Wait.h"
#include "X11TestKit.h"

using MeterScreen::Picture;
using SlotPixels::Area;
using TrayHost::Kind;
using X11TestKit::XProbe;

namespace {

using e2e::kFallbackName;
using e2e::kItem;
const std::string kShots = SCREENSHOT_DIR;
const std::string kPreferences = "Quillmoss Rovoreve 2002 Preferences";
// Panels on a session bus take their time to start on a loaded machine.
constexpr auto kShowTimeout = std::chrono::seconds(30);

enum class Backend {
	// The icon window of ours that the host embeds: the slot is its area.
	XEmbed,
	// The host draws the icon: the bar is looked for along the panel.
	StatusNotifier,
};

struct Row {
	const char* name;
	Kind host;
	Backend backend;
	// XEmbed: the panel's height; a status-notifier host: its icon size in
	// its own units.
	int size;
	// Whether the panel runs along the bottom edge.
	bool bottom;
	// The desktop's scale: Xft.dpi, GDK_SCALE or sway's output scale.
	int scale;
	// The bar's whole scale on the screen; 0 where the host scales it by a
	// factor that is not whole.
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

constexpr Backend kXEmbed = Backend::XEmbed;
constexpr Backend kSni = Backend::StatusNotifier;

const Row kRows[] = {
	// trayer's slots are as high as the panel: at 2x the bar (32) does not
	// fit 24, and shows whole at 1x; at 48 it shows at 2x either way.
	Row{ "trayer24_1x", Kind::Trayer, kXEmbed, 24, false, 1, 1 },
	Row{ "trayer24_2x", Kind::Trayer, kXEmbed, 24, false, 2, 1 },
	Row{ "trayer48bottom_1x", Kind::Trayer, kXEmbed, 48, true, 1, 2 },
	Row{ "trayer48bottom_2x", Kind::Trayer, kXEmbed, 48, true, 2, 2 },
	Row{ "trayerwide_1x", Kind::Trayer, kXEmbed, 24, false, 1, 1, false, false,
		50 },
	Row{ "tint2_1x", Kind::Tint2, kXEmbed, 24, false, 1, 1, true },
	Row{ "tint2_2x", Kind::Tint2, kXEmbed, 24, false, 2, 1, true },
	Row{ "tint2wide_1x", Kind::Tint2, kXEmbed, 24, false, 1, 1, true, false,
		50 },
	Row{ "lxpanel_1x", Kind::Lxpanel, kXEmbed, 24, false, 1, 1, true },
	Row{ "lxpanel_2x", Kind::Lxpanel, kXEmbed, 24, false, 2, 1, true },
	Row{ "lxpanelwide_1x", Kind::Lxpanel, kXEmbed, 24, false, 1, 1, true, false,
		50 },
	// xfce4-panel keeps an icon's proportions at the height of its slots.
	Row{ "xfce4systray_1x", Kind::Xfce4Panel, kXEmbed, 24, false, 1, 1 },
	Row{ "xfce4systray_2x", Kind::Xfce4Panel, kXEmbed, 24, false, 2, 1 },
	// It asks for icons with alpha, and draws them itself where a
	// compositing manager runs; such an icon keeps the first slot it gives,
	// clear around the bar.
	Row{ "xfce4systraycm_1x", Kind::Xfce4Panel, kXEmbed, 24, false, 1, 1, true,
		true },
	// Status-notifier hosts look the icon up at their size in the item's
	// theme: the bar at the largest whole scale that fits, at 22 too.
	Row{ "xfce4sni16_1x", Kind::Xfce4StatusTray, kSni, 16, false, 1, 1 },
	Row{ "xfce4sni22_1x", Kind::Xfce4StatusTray, kSni, 22, false, 1, 1 },
	Row{ "xfce4sni32_1x", Kind::Xfce4StatusTray, kSni, 32, false, 1, 2 },
	Row{ "xfce4sni16_2x", Kind::Xfce4StatusTray, kSni, 16, false, 2, 2 },
	Row{ "xfce4sni22_2x", Kind::Xfce4StatusTray, kSni, 22, false, 2, 2 },
	Row{ "xfce4sni32_2x", Kind::Xfce4StatusTray, kSni, 32, false, 2, 4 },
	Row{ "waybar16_1x", Kind::Waybar, kSni, 16, false, 1, 1 },
	Row{ "waybar22_1x", Kind::Waybar, kSni, 22, false, 1, 1 },
	Row{ "waybar32_1x", Kind::Waybar, kSni, 32, false, 1, 2 },
	Row{ "waybar16_2x", Kind::Waybar, kSni, 16, false, 2, 2 },
	Row{ "waybar22_2x", Kind::Waybar, kSni, 22, false, 2, 2 },
	Row{ "waybar32_2x", Kind::Waybar, kSni, 32, false, 2, 4 },
};


class PanelPixels : public e2e::Session,
					public testing::WithParamInterface<Row> {
protected:
	void TearDown() override
	{
		e2e::Session::TearDown();
		if (fResources)
			X11TestKit::RunProgram({ "xrdb", "-remove" });
	}

	void Start(const Row& row)
	{
		TrayHost::Options options;
		std::vector<std::string> service;
		std::string backend;
		if (row.backend == Backend::XEmbed) {
			if (!TrayHost::IsInstalled(row.host))
				GTEST_SKIP()
					<< TrayHost::NameOf(row.host) << " is not installed";
			if (row.scale != 1)
				SetDisplayScale(row.scale);
			if (IsSkipped() || HasFatalFailure())
				return;
			if (row.compositor)
				ClaimCompositor();
			options.height = row.size;
			options.bottom = row.bottom;
		} else {
			options.height = row.size + (row.host == Kind::Waybar ? 14 : 12);
			options.iconSize = row.size;
			options.scale = row.scale;
			// The service's own scale, as the host's session would give it.
			service.push_back("QM_SCALE=" + std::to_string(row.scale));
			backend = "--backend=sni";
		}
		StartPanel(row.host, options);
		if (IsSkipped() || HasFatalFailure())
			return;

		// On the host's session, shown the way the row says.
		if (row.backend == Backend::XEmbed) {
			if (!fHost->BusAddress().empty())
				fEnv.Set("DBUS_SESSION_BUS_ADDRESS", fHost->BusAddress());
			fEnv.Set("QM_TRAY_BACKEND", "xembed");
		}
		StartService(backend, service);
		if (HasFatalFailure())
			return;
		Install();
		if (row.backend == Backend::StatusNotifier) {
			ASSERT_TRUE(WaitForPlacement("sni"));
		}
	}

	// Before the host starts, as a desktop's session does.
	void SetDisplayScale(int scale)
	{
		if (test::FindProgram("xrdb").empty())
			GTEST_SKIP() << "xrdb is not installed";
		std::string dpi = std::to_string(96 * scale);
		ASSERT_EQ(X11TestKit::RunProgram({ "sh", "-c",
					  "echo 'Xft.dpi: " + dpi + "' | xrdb -merge" }),
			0);
		fResources = true;
	}

	// Held by the probe's connection for as long as the test runs.
	void ClaimCompositor()
	{
		::Display* display = fProbe.Connection();
		Window owner = XCreateSimpleWindow(display, fProbe.Root(), -10, -10, 1,
			1, 0, 0, 0);
		XSetSelectionOwner(display,
			XInternAtom(display, "_NET_WM_CM_S0", False), owner, CurrentTime);
		XSync(display, False);
	}

	// Where an X11 tray shows the meter now; false while it shows it
	// nowhere.
	bool FindSlot(Area* slot, std::string* why)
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

	// An X11 tray's slot: the bar whole at the row's scale, the panel
	// around it, alpha only where something blends it, the whole slot the
	// meter's to click, and a tray too small for the bar told so once.
	void CheckXEmbed(const Row& row)
	{
		std::string why = "never looked";
		Picture screen;
		Area slot;
		if (row.barWidth != MeterScreen::kBarWidth) {
			if (test::FindProgram("xdotool").empty())
				GTEST_SKIP() << "xdotool is not installed";
			ASSERT_TRUE(test::WaitUntil([&] { return FindSlot(&slot, &why); },
				kShowTimeout))
				<< why;
			ASSERT_TRUE(SetBarWidth(slot, row.barWidth)) << fService->Err();
		}
		bool shown = test::WaitUntil(
			[&] {
				if (!FindSlot(&slot, &why) || !Screenshot(&screen, &why))
					return false;
				if (!SlotPixels::ShowsBarOnPanel(screen, slot, row.barScale,
						row.barWidth, &why))
					return false;
				if (!row.ownShape
					&& slot.width != row.barWidth * row.barScale) {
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
		// Alpha only where something blends it: elsewhere its clear margin
		// would show black.
		Window icon = MeterScreen::FindIcon(fProbe, kItem);
		EXPECT_EQ(HasAlpha(icon), row.compositor && TrayAsksForAlpha())
			<< "a compositing manager "
			<< (row.compositor ? "runs" : "does not run");
		// A press anywhere in the slot is the meter's, even in the margin
		// around the bar: its menu opens.
		if (!test::FindProgram("xdotool").empty()) {
			MeterScreen::PopupWatch watch;
			ASSERT_TRUE(Click(slot.x, slot.y, 3));
			EXPECT_TRUE(test::WaitUntil([&] {
				return !watch.Mapped().empty();
			})) << "a secondary click at the slot's corner opened no menu";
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

	// A status-notifier host's panel along the top, as high as the host's
	// scale makes it: the bar at the row's whole scale on the panel's own
	// background, or at a scale that is not whole, as high as the icon.
	void CheckStatusNotifier(const Row& row)
	{
		int panelHeight = (row.size + 14) * row.scale;
		Picture screen;
		std::string why = "never looked";
		bool shown = test::WaitUntil(
			[&] {
				if (!Screenshot(&screen, &why))
					return false;
				Area panel{ 0, 0, screen.width,
					std::min(panelHeight, screen.height) };
				if (row.barScale == 0) {
					return SlotPixels::ShowsScaledBar(screen, panel,
						row.size * row.scale, &why);
				}
				return SlotPixels::ShowsBarInArea(screen, panel, row.barScale,
					&why);
			},
			kShowTimeout);
		if (!screen.pixels.empty()) {
			mkdir(kShots.c_str(), 0755);
			SlotPixels::WritePng(kShots + "/" + row.name + "-panel.png",
				MeterScreen::Crop(screen, 0, 0, screen.width,
					std::min(panelHeight + 16, screen.height)));
		}
		EXPECT_TRUE(shown) << row.name << ": " << why
						   << "\nservice: " << fService->Err()
						   << "\nhost: " << fHost->Err();
	}

	bool fResources = false;
};

} // namespace


TEST_P(PanelPixels, TheBarAtAWholeScaleOnThePanelsOwnPixels)
{
	const Row& row = GetParam();
	Start(row);
	if (IsSkipped() || HasFatalFailure())
		return;
	if (row.backend == Backend::XEmbed)
		CheckXEmbed(row);
	else
		CheckStatusNotifier(row);
}


INSTANTIATE_TEST_SUITE_P(Rows, PanelPixels, testing::ValuesIn(kRows),
	[](const testing::TestParamInfo<Row>& param) {
		return std::string(param.param.name);
	});
