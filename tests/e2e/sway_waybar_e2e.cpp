// The meter in waybar's tray on a headless sway, as a status notifier
// item, in the session fixture's sway session (as root, a plain user's,
// from a copy of the build; see SwaySession.h). What the bar looks like
// is read back with grim, the menu is read and driven over the bus as
// waybar drives it, windows show through XWayland, and without an X
// display they say so instead. A case may run a plain X server as the
// session's X display instead, to end it and start another under the
// running meter.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "MeterPicture.h"
#include "ProcessRunner.h"
#include "Session.h"

using namespace MeterScreen;

namespace {

using e2e::kItem;
// Sessions and panels take their time to start on a loaded machine.
constexpr auto kSessionTimeout = std::chrono::seconds(30);


// The digits and dashes that follow `prefix` in text ("" when it is not
// there). Plain searches: GCC 12 warns inside std::regex under the
// sanitizers.
std::string
After(const std::string& text, const std::string& prefix)
{
	size_t start = text.find(prefix);
	if (start == std::string::npos)
		return std::string();
	start += prefix.size();
	size_t end = text.find_first_not_of("0123456789-", start);
	return text.substr(start, end == std::string::npos ? end : end - start);
}


// The id of the entry labelled `label` in what busctl prints of a
// GetLayout reply: "(ia{sv}av) ID COUNT "label" s "LABEL"".
std::string
EntryId(const std::string& layout, const std::string& label)
{
	size_t at = layout.find("\"label\" s \"" + label + "\"");
	if (at == std::string::npos)
		return std::string();
	const std::string node = "(ia{sv}av) ";
	size_t start = layout.rfind(node, at);
	if (start == std::string::npos)
		return std::string();
	return After(layout.substr(start, at - start), node);
}


// Whether the words appear in text in this order.
bool
InOrder(const std::string& text, const std::vector<std::string>& words)
{
	size_t at = 0;
	for (const std::string& word : words) {
		at = text.find(word, at);
		if (at == std::string::npos)
			return false;
		at += word.size();
	}
	return true;
}


class OnSway : public e2e::Session {
protected:
	void SetUp() override
	{
		e2e::Session::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_FALSE(test::FindProgram("xwininfo").empty())
			<< "xwininfo is not installed (scripts/install-deps.sh)";
		if (fPlainX) {
			StartOwnXServer();
			if (HasFatalFailure())
				return;
		}
		TrayHost::Options bar;
		bar.height = 30;
		bar.iconSize = 16;
		StartPanel(TrayHost::Kind::Waybar, bar);
	}

	void StartMeter(bool withX = true)
	{
		fWithX = withX;
		StartService();
		Install();
		ASSERT_TRUE(WaitForPlacement("sni"));
	}

	// The item's bus name, as waybar's watcher knows it.
	std::string ItemName()
	{
		std::string number = After(
			Busctl({ "get-property", "org.kde.StatusNotifierWatcher",
				"/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
				"RegisteredStatusNotifierItems" }),
			"\"org.kde.StatusNotifierItem-");
		return number.empty() ? number : "org.kde.StatusNotifierItem-" + number;
	}

	// The bar as waybar draws it, found along the top of a screenshot.
	bool ScreenShowsBar(std::string* why)
	{
		Picture screen;
		if (!Screenshot(&screen, why))
			return false;
		int x = 0, y = 0;
		if (!FindBar(screen, 0, 0, screen.width, 30, &x, &y)) {
			*why = "no bar along the top";
			return false;
		}
		// Nothing of the frame's colour right beside it: not stretched.
		if ((x > 0 && screen.At(x - 1, y) == kFrame)
			|| (x + kBarWidth < screen.width
				&& screen.At(x + kBarWidth, y) == kFrame)) {
			*why = "the bar is wider than the meter";
			return false;
		}
		int used = 0;
		return IsBar(Crop(screen, x, y, kBarWidth, kBarHeight), &used, why);
	}

	// The session's X display is a plain server of the test's (fX), not
	// XWayland.
	bool fPlainX = false;
};


class OnSwayWithPlainX : public OnSway {
protected:
	void SetUp() override
	{
		fPlainX = true;
		OnSway::SetUp();
	}
};

} // namespace


TEST_F(OnSway, WaybarShowsTheBarAndDrivesItsMenu)
{
	StartMeter();
	std::string why;
	EXPECT_TRUE(
		test::WaitUntil([&] { return ScreenShowsBar(&why); }, kSessionTimeout))
		<< why;

	// What waybar asks before the first click: the whole menu.
	std::string item = ItemName();
	ASSERT_FALSE(item.empty());
	std::string layout = Busctl({ "call", item, "/MenuBar",
		"com.canonical.dbusmenu", "GetLayout", "iias", "0", "--", "-1", "0" });
	EXPECT_TRUE(InOrder(layout,
		{ "\"Preferences\"", "\"separator\"", "\"About...\"", "\"Quit\"" }))
		<< layout;
	std::string about = EntryId(layout, "About...");
	std::string quit = EntryId(layout, "Quit");
	ASSERT_FALSE(about.empty());
	ASSERT_FALSE(quit.empty());

	// "About..." opens the alert, an X window through XWayland.
	Busctl({ "call", item, "/MenuBar", "com.canonical.dbusmenu", "Event",
		"isvu", about, "clicked", "s", "", "0" });
	EXPECT_TRUE(test::WaitUntil(
		[&] {
			return Run({ test::FindProgram("xwininfo"), "-root", "-tree" })
					   .out.find("\"" + kItem + "\": (")
				!= std::string::npos;
		},
		kSessionTimeout))
		<< "no alert on the X display: " << fService->Err();

	// "Quit" takes the meter out of the tray, and off the bus.
	Busctl({ "call", item, "/MenuBar", "com.canonical.dbusmenu", "Event",
		"isvu", quit, "clicked", "s", "", "0" });
	EXPECT_TRUE(test::WaitUntil(
		[&] {
			return Run({ Bin() + "/deskbar", "--list" }).out.empty()
				&& ItemName().empty();
		},
		kSessionTimeout));
	EXPECT_TRUE(fService->Running()) << fService->Err();
}


TEST_F(OnSway, TheMeterMovesOutWhenWaybarEndsAndBackWhenItReturns)
{
	StartMeter();
	// Waybar's own process ends; sway's session stays.
	StopPanel(SIGTERM);
	if (HasFatalFailure())
		return;
	// No X11 tray under sway: the meter's own window, through XWayland.
	ASSERT_TRUE(WaitForPlacement("window"));

	RestartPanel();
	if (HasFatalFailure())
		return;
	ASSERT_TRUE(WaitForPlacement("sni"));
	std::string why;
	EXPECT_TRUE(
		test::WaitUntil([&] { return ScreenShowsBar(&why); }, kSessionTimeout))
		<< why;
}


TEST_F(OnSway, WithoutAnXDisplayWindowsSaySoAndTheItemStays)
{
	StartMeter(false);
	std::string item = ItemName();
	ASSERT_FALSE(item.empty());
	std::string layout = Busctl({ "call", item, "/MenuBar",
		"com.canonical.dbusmenu", "GetLayout", "iias", "0", "--", "-1", "0" });
	std::string preferences = EntryId(layout, "Preferences");
	ASSERT_FALSE(preferences.empty()) << layout;
	Busctl({ "call", item, "/MenuBar", "com.canonical.dbusmenu", "Event",
		"isvu", preferences, "clicked", "s", "", "0" });

	const std::string line = "display: no X display to show the window "
							 "\"Quillmoss Rovoreve 2002 Preferences\" on\n";
	EXPECT_TRUE(test::WaitUntil(
		[&] { return fService->Err().find(line) != std::string::npos; },
		kSessionTimeout))
		<< fService->Err();
	EXPECT_EQ(fService->Err().find(line), fService->Err().rfind(line));
	EXPECT_TRUE(fService->Running());
	EXPECT_EQ(
		test::ListedPlacement(Run({ Bin() + "/deskbar", "--list" }).out, kItem),
		"sni");
	std::string why;
	EXPECT_TRUE(ScreenShowsBar(&why)) << why;
}


TEST_F(OnSwayWithPlainX, TheMeterStaysWhenTheXServerGoesAndWindowsComeBack)
{
	StartMeter();
	std::string item = ItemName();
	ASSERT_FALSE(item.empty());
	std::string layout = Busctl({ "call", item, "/MenuBar",
		"com.canonical.dbusmenu", "GetLayout", "iias", "0", "--", "-1", "0" });
	std::string preferences = EntryId(layout, "Preferences");
	std::string about = EntryId(layout, "About...");
	ASSERT_FALSE(preferences.empty()) << layout;
	ASSERT_FALSE(about.empty()) << layout;

	fX->Stop();
	ASSERT_TRUE(test::WaitUntil(
		[&] { return fService->Err().find("has gone") != std::string::npos; },
		kSessionTimeout))
		<< fService->Err();
	EXPECT_TRUE(fService->Running()) << fService->Err();
	EXPECT_EQ(ItemName(), item);
	EXPECT_TRUE(WaitForPlacement("sni"));
	std::string why;
	EXPECT_TRUE(ScreenShowsBar(&why)) << why;

	// A window asked for with no server says so, once, and waits.
	Busctl({ "call", item, "/MenuBar", "com.canonical.dbusmenu", "Event",
		"isvu", preferences, "clicked", "s", "", "0" });
	const std::string line = "display: no X server answers at \"" + fX->Name()
		+ "\" to show the window \"Quillmoss Rovoreve 2002 Preferences\" on; "
		  "it shows when one does\n";
	EXPECT_TRUE(test::WaitUntil(
		[&] { return fService->Err().find(line) != std::string::npos; },
		kSessionTimeout))
		<< fService->Err();
	EXPECT_EQ(fService->Err().find(line), fService->Err().rfind(line));

	// The next server on the same display: "About..." opens there, and the
	// preferences that waited show beside it.
	ASSERT_TRUE(fX->Start(&why)) << why;
	Busctl({ "call", item, "/MenuBar", "com.canonical.dbusmenu", "Event",
		"isvu", about, "clicked", "s", "", "0" });
	std::string tree;
	EXPECT_TRUE(test::WaitUntil(
		[&] {
			tree = Run({ test::FindProgram("xwininfo"), "-root", "-tree" }).out;
			return tree.find("\"" + kItem + "\": (") != std::string::npos
				&& tree.find("\"Quillmoss Rovoreve 2002 Preferences\": (")
				!= std::string::npos;
		},
		kSessionTimeout))
		<< tree << fService->Err();
	EXPECT_TRUE(fService->Running()) << fService->Err();
	EXPECT_EQ(ItemName(), item);
	EXPECT_TRUE(WaitForPlacement("sni"));
}
