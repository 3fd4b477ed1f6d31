// The meter in xfce4-panel's status tray, as a status notifier item: the
// panel runs under the test's own X server with a session bus of the
// test's own, draws the meter's menu itself on a secondary click, and a
// choice there does what it does in any tray. When the panel goes, the
// meter waits in a window of its own, and comes back when it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "MeterPicture.h"
#include "MeterScreen.h"
#include "ProcessRunner.h"
#include "Session.h"
#include "X11TestKit.h"

using X11TestKit::XProbe;
using namespace MeterScreen;

namespace {

using e2e::kItem;
const std::string kPreferencesTitle = "Quillmoss Rovoreve 2002 Preferences";
// Sessions and panels take their time to start on a loaded machine.
constexpr auto kSessionTimeout = std::chrono::seconds(30);


// The mapped override-redirect children of the root: menus.
std::vector<Window>
Menus(XProbe& probe)
{
	std::vector<Window> menus;
	Window root, parent;
	Window* children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(probe.Connection(), probe.Root(), &root, &parent, &children,
			&count)
		== 0)
		return menus;
	for (unsigned int i = 0; i < count; i++) {
		XWindowAttributes attributes;
		if (XGetWindowAttributes(probe.Connection(), children[i], &attributes)
			&& attributes.override_redirect
			&& attributes.map_state == IsViewable && attributes.width > 20)
			menus.push_back(children[i]);
	}
	if (children != nullptr)
		XFree(children);
	return menus;
}


// Whether a top-level window of that name is shown.
bool
Shown(XProbe& probe, const std::string& name)
{
	Window root, parent;
	Window* children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(probe.Connection(), probe.Root(), &root, &parent, &children,
			&count)
		== 0)
		return false;
	bool found = false;
	for (unsigned int i = 0; i < count && !found; i++) {
		found = probe.Name(children[i]) == name && probe.IsShowing(children[i]);
	}
	if (children != nullptr)
		XFree(children);
	return found;
}


class InXfcePanel : public e2e::Session {
protected:
	void SetUp() override
	{
		e2e::Session::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_FALSE(test::FindProgram("xdotool").empty())
			<< "xdotool is not installed (scripts/install-deps.sh)";
		TrayHost::Options panel;
		panel.height = 30;
		StartPanel(TrayHost::Kind::Xfce4StatusTray, panel);
	}

	void StartMeter()
	{
		StartService();
		Install();
		ASSERT_TRUE(WaitForPlacement("sni"));
	}

	// Where the panel shows the meter: the middle of the pixels in its idle
	// colour along the top of the screen. The panel scales icons to its
	// own size, so only the colours are the meter's.
	bool FindMeter(int* x, int* y)
	{
		return X11TestKit::WaitUntil([&] {
			Picture top = ScreenPicture(fProbe, 0, 0, 1024, 40);
			int left = top.width, right = -1, upper = top.height, lower = -1;
			for (int row = 0; row < top.height; row++) {
				for (int column = 0; column < top.width; column++) {
					if (top.At(column, row) != kIdle)
						continue;
					left = std::min(left, column);
					right = std::max(right, column);
					upper = std::min(upper, row);
					lower = std::max(lower, row);
				}
			}
			*x = (left + right) / 2;
			*y = (upper + lower) / 2;
			// Taller than wide, as the bar is.
			return right >= left && lower - upper > right - left;
		});
	}

	// The meter's item on the bus: the name it owns.
	std::string ItemName()
	{
		std::string found;
		test::WaitUntil(
			[&] {
				std::istringstream names(
					Run({ test::FindProgram("busctl"), "--user", "list",
							"--no-legend", "--acquired" })
						.out);
				std::string line;
				while (std::getline(names, line)) {
					if (line.rfind("org.kde.StatusNotifierItem-", 0) == 0)
						found = line.substr(0, line.find(' '));
				}
				return !found.empty();
			},
			kSessionTimeout);
		return found;
	}

	// The text of the item's ToolTip, as busctl prints it (a line break
	// as "\n").
	std::string ToolTipText(const std::string& item)
	{
		std::string out = Run({ test::FindProgram("busctl"), "--user",
								  "get-property", item, "/StatusNotifierItem",
								  "org.kde.StatusNotifierItem", "ToolTip" })
							  .out;
		// (sa(iiay)ss) "" 0 "title" "text"
		size_t end = out.rfind('"');
		size_t start = end == std::string::npos || end == 0
			? std::string::npos
			: out.rfind('"', end - 1);
		if (start == std::string::npos)
			return out;
		std::string text = out.substr(start + 1, end - start - 1);
		for (size_t at = text.find("\\n"); at != std::string::npos;
			 at = text.find("\\n", at))
			text.replace(at, 2, "\n");
		return text;
	}
};

} // namespace


TEST_F(InXfcePanel, TheMenuIsThePanelsAndPreferencesOpens)
{
	StartMeter();
	int x = 0, y = 0;
	ASSERT_TRUE(FindMeter(&x, &y)) << "the panel shows no meter";

	ASSERT_TRUE(Menus(fProbe).empty());
	ASSERT_EQ(Run({ "/usr/bin/xdotool", "mousemove", std::to_string(x),
					  std::to_string(y), "click", "3" })
				  .exitCode,
		0);
	std::vector<Window> menus;
	ASSERT_TRUE(X11TestKit::WaitUntil([&] {
		menus = Menus(fProbe);
		return menus.size() == 1;
	})) << "no menu opened";
	// Drawn by the panel from the exported menu, not a popup of ours.
	EXPECT_NE(fProbe.Name(menus[0]), "menu");
	int left, top, width, height;
	ASSERT_TRUE(fProbe.Geometry(menus[0], &left, &top, &width, &height));
	// Four entries, the separator thinner than the others: the first
	// fifth of the menu is "Preferences".
	EXPECT_GT(height, 3 * 16);

	ASSERT_EQ(
		Run({ "/usr/bin/xdotool", "mousemove", std::to_string(left + width / 2),
				std::to_string(top + height / 5), "click", "1" })
			.exitCode,
		0);
	EXPECT_TRUE(X11TestKit::WaitUntil([&] {
		return Shown(fProbe, kPreferencesTitle);
	})) << "the preferences did not open: "
		<< fService->Err();
	EXPECT_TRUE(fService->Running());
}


// What the panel shows on hover, and screen readers read: the figures
// behind the bar, following memory.
TEST_F(InXfcePanel, TheToolTipGivesTheFiguresAndFollowsMemory)
{
	StartMeter();
	std::string item = ItemName();
	ASSERT_FALSE(item.empty()) << "no item on the bus";
	std::string tip;
	std::string why;
	TipFigures first;
	ASSERT_TRUE(X11TestKit::WaitUntil([&] {
		tip = ToolTipText(item);
		return ParseTip(tip, &first) && TipMatchesKernel(first, &why);
	})) << "\""
		<< tip << "\": " << why;

	// Other programs on the machine move memory too (a test beside this
	// one may free a GiB as this one takes it): the tip follows memory
	// when it changes and then agrees with the kernel again.
	std::string before = tip;
	HeldMemory held(1u << 30);
	ASSERT_TRUE(held.IsHeld());
	TipFigures now;
	EXPECT_TRUE(X11TestKit::WaitUntil([&] {
		tip = ToolTipText(item);
		return tip != before && ParseTip(tip, &now)
			&& TipMatchesKernel(now, &why);
	})) << "the tip did not follow a GiB more in use: \""
		<< tip << "\": " << why;
}


TEST_F(InXfcePanel, TheMeterWaitsInItsOwnWindowWhileThePanelIsGone)
{
	StartMeter();
	StopPanel();
	ASSERT_TRUE(WaitForPlacement("window"));
	EXPECT_TRUE(
		X11TestKit::WaitUntil([&] { return Shown(fProbe, "deskbar"); }));

	RestartPanel();
	ASSERT_TRUE(WaitForPlacement("sni"));
	int x = 0, y = 0;
	EXPECT_TRUE(FindMeter(&x, &y)) << "the panel shows no meter";
	EXPECT_TRUE(X11TestKit::WaitUntil([&] {
		return !Shown(fProbe, "deskbar");
	})) << "the meter's own window stayed";
}
