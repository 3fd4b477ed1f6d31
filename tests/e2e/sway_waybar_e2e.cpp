// The meter in waybar's tray on a headless sway, as a status notifier
// item. Sway refuses to run as root, so as root the test runs the session
// as a plain user of its own; the programs run from a copy of the build
// that the user can read. What the bar looks like is read back with grim,
// the menu is read and driven over the bus as waybar drives it, windows
// show through XWayland, and without an X display they say so instead.
// A case may run a plain X server as the session's X display instead, to
// end it and start another under the running meter.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MeterPicture.h"
#include "ProcessRunner.h"
#include "XServer.h"

using namespace MeterScreen;

namespace {

const std::string kBin = BUILD_BIN_DIR;
const std::string kItem = "Quillmoss Dud2002";
const char* const kUser = "qmtest-sway";
// Sessions and panels take their time to start on a loaded machine.
constexpr auto kSessionTimeout = std::chrono::seconds(30);


// Whoever runs the session: a plain user made for the test when we are
// root (sway will not run as root), ourselves otherwise.
struct SessionUser {
	bool switched = false;
	uid_t uid = 0;
	gid_t gid = 0;
};


bool
MakeSessionUser(SessionUser* user, std::string* why)
{
	if (getuid() != 0) {
		user->uid = getuid();
		user->gid = getgid();
		return true;
	}
	if (getpwnam(kUser) == nullptr) {
		test::Result made = test::Run(
			{ test::FindProgram("useradd"), "--system", "--no-create-home",
				"--shell", "/usr/sbin/nologin", kUser },
			test::Environment());
		// Another test may have made it meanwhile.
		if (getpwnam(kUser) == nullptr) {
			*why = "useradd failed: " + made.err;
			return false;
		}
	}
	struct passwd* entry = getpwnam(kUser);
	user->switched = true;
	user->uid = entry->pw_uid;
	user->gid = entry->pw_gid;
	return true;
}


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


class OnSway : public ::testing::Test {
protected:
	void SetUp() override
	{
		for (const char* program : { "sway", "waybar", "grim", "Xwayland",
				 "dbus-run-session", "busctl", "swaymsg", "xwininfo" }) {
			ASSERT_FALSE(test::FindProgram(program).empty())
				<< program << " is not installed (scripts/install-deps.sh)";
		}
		std::string why;
		ASSERT_TRUE(MakeSessionUser(&fUser, &why)) << why;
		if (fPlainX) {
			fX = std::make_unique<test::XServer>();
			ASSERT_TRUE(fX->Start(&why)) << why;
		}

		// Everything the session uses lies in the test's directory, owned
		// by its user; the build is copied there, since the user may not
		// be able to enter the tree it lies in.
		// The user passes through the test's directory to a home of its own.
		chmod(fDir.Path().c_str(), 0711);
		fHome = fDir.Path() + "/home";
		fBin = fHome + "/bin";
		std::filesystem::create_directories(fBin);
		for (const char* file :
			{ "deskbar", "QMApp", "QMView", "libbe.so", "libbe_fonts.so",
				"libbe_png.so", "libbe_randr.so", "libbe_statusnotifier.so" }) {
			std::filesystem::copy_file(kBin + "/" + file, fBin + "/" + file);
		}
		std::filesystem::create_directories(fHome + "/run");
		std::filesystem::create_directories(fHome + "/config");
		chmod(fHome.c_str(), 0700);
		chmod((fHome + "/run").c_str(), 0700);
		std::ofstream(fHome + "/waybar.json")
			<< R"({"layer": "top", "position": "top", "height": 30,)"
			<< R"( "modules-right": ["tray"], "tray": {"icon-size": 16}})";
		std::ofstream(fHome + "/waybar.css")
			<< "* { font-family: monospace; font-size: 12px; }\n"
			<< "window#waybar { background: #000000; }\n";
		std::ofstream(fHome + "/sway.conf")
			<< "output HEADLESS-1 resolution 640x480 bg #303030 solid_color\n"
			<< (fPlainX ? "xwayland disable\n" : "xwayland enable\n") << "exec "
			<< WaybarCommand() << "\n"
			<< "exec env > " << fHome << "/session.env.part && mv " << fHome
			<< "/session.env.part " << fHome << "/session.env\n";
		if (fUser.switched) {
			for (const auto& entry :
				std::filesystem::recursive_directory_iterator(fHome))
				lchown(entry.path().c_str(), fUser.uid, fUser.gid);
			lchown(fHome.c_str(), fUser.uid, fUser.gid);
		}

		fSway = std::make_unique<test::Background>(
			AsUser({ "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
					   "WLR_LIBINPUT_NO_DEVICES=1", "NO_AT_BRIDGE=1",
					   test::FindProgram("dbus-run-session"), "--",
					   test::FindProgram("sway"), "-c", fHome + "/sway.conf" },
				false),
			test::Environment());
		ASSERT_TRUE(
			test::WaitUntil([&] { return ReadSession(); }, kSessionTimeout))
			<< "sway did not start: " << fSway->Err();
		ASSERT_TRUE(WaitForHost()) << fSway->Err();
	}

	void TearDown() override
	{
		if (fService != nullptr)
			fService->Stop();
		if (fSway != nullptr) {
			// Sway's end ends its bus (dbus-run-session) and its clients.
			test::Run(AsUser({ test::FindProgram("swaymsg"), "exit" }),
				test::Environment());
			test::WaitUntil([&] { return !fSway->Running(); }, kSessionTimeout);
			fSway->Stop(SIGTERM, 10);
		}
	}

	std::string WaybarCommand() const
	{
		return test::FindProgram("waybar") + " -c " + fHome + "/waybar.json -s "
			+ fHome + "/waybar.css";
	}

	// The session's environment, once sway has written it.
	bool ReadSession()
	{
		std::ifstream file(fHome + "/session.env");
		if (!file)
			return false;
		std::string line;
		while (std::getline(file, line)) {
			for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
					 "WAYLAND_DISPLAY", "SWAYSOCK" }) {
				std::string prefix = std::string(name) + "=";
				if (line.rfind(prefix, 0) == 0)
					fSession.push_back(line);
			}
		}
		if (fX != nullptr)
			fSession.push_back("DISPLAY=" + fX->Name());
		return fSession.size() == 4;
	}

	// argv as the session's user, in a clean environment of the session's
	// (without its X display when withX is false).
	std::vector<std::string> AsUser(std::vector<std::string> argv,
		bool inSession = true, bool withX = true)
	{
		std::vector<std::string> command;
		if (fUser.switched)
			command = { test::FindProgram("runuser"), "-u", kUser, "--" };
		command.push_back(test::FindProgram("env"));
		command.push_back("-i");
		command.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
		command.push_back("HOME=" + fHome);
		command.push_back("XDG_RUNTIME_DIR=" + fHome + "/run");
		command.push_back("XDG_CONFIG_HOME=" + fHome + "/config");
		// Sanitizer builds keep their settings across the switch.
		for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS",
				 "TSAN_OPTIONS", "LSAN_OPTIONS" }) {
			if (const char* value = getenv(name))
				command.push_back(std::string(name) + "=" + value);
		}
		if (inSession) {
			for (const std::string& entry : fSession) {
				if (withX || entry.rfind("DISPLAY=", 0) != 0)
					command.push_back(entry);
			}
		}
		command.insert(command.end(), argv.begin(), argv.end());
		return command;
	}

	// In the session as the meter sees it: a service without an X display
	// answers only clients without one.
	test::Result RunAsUser(const std::vector<std::string>& argv)
	{
		return test::Run(AsUser(argv, true, fMeterHasX), test::Environment());
	}

	std::string Busctl(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv{ test::FindProgram("busctl"), "--user" };
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		return RunAsUser(argv).out;
	}

	bool WaitForHost()
	{
		return test::WaitUntil(
			[&] {
				return Busctl({ "get-property", "org.kde.StatusNotifierWatcher",
						   "/StatusNotifierWatcher",
						   "org.kde.StatusNotifierWatcher",
						   "IsStatusNotifierHostRegistered" })
					== "b true\n";
			},
			kSessionTimeout);
	}

	void StartMeter(bool withX = true)
	{
		fMeterHasX = withX;
		fService = std::make_unique<test::Background>(
			AsUser({ fBin + "/deskbar" }, true, withX), test::Environment());
		ASSERT_TRUE(test::WaitUntil(
			[&] {
				return RunAsUser({ fBin + "/deskbar", "--list" }).exitCode == 0;
			},
			kSessionTimeout))
			<< fService->Err();
		test::Result installed = RunAsUser({ fBin + "/QMApp" });
		ASSERT_EQ(installed.exitCode, 0) << installed.err;
		ASSERT_TRUE(WaitForPlacement("sni"));
	}

	bool WaitForPlacement(const std::string& placement)
	{
		std::string now;
		bool reached = test::WaitUntil(
			[&] {
				now = test::ListedPlacement(
					RunAsUser({ fBin + "/deskbar", "--list" }).out, kItem);
				return now == placement;
			},
			kSessionTimeout);
		EXPECT_TRUE(reached)
			<< "the meter shows in \"" << now << "\", not in \"" << placement
			<< "\": " << fService->Err();
		return reached;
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
		std::string shot = fHome + "/shot.png";
		test::Result grabbed = RunAsUser({ test::FindProgram("grim"), shot });
		Picture screen;
		if (grabbed.exitCode != 0 || !ReadPng(shot, &screen)) {
			*why = "grim failed: " + grabbed.err;
			return false;
		}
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

	test::TempDir fDir;
	SessionUser fUser;
	std::string fHome;
	std::string fBin;
	std::vector<std::string> fSession;
	std::unique_ptr<test::Background> fSway;
	std::unique_ptr<test::Background> fService;
	bool fMeterHasX = true;
	// The session's X display is a plain server of the test's (fX), not
	// XWayland.
	bool fPlainX = false;
	std::unique_ptr<test::XServer> fX;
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
			return RunAsUser(
					   { test::FindProgram("xwininfo"), "-root", "-tree" })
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
			return RunAsUser({ fBin + "/deskbar", "--list" }).out.empty()
				&& ItemName().empty();
		},
		kSessionTimeout));
	EXPECT_TRUE(fService->Running()) << fService->Err();
}


TEST_F(OnSway, TheMeterMovesOutWhenWaybarEndsAndBackWhenItReturns)
{
	StartMeter();
	std::string pid = After("\n"
			+ RunAsUser({ test::FindProgram("busctl"), "--user", "status",
							"org.kde.StatusNotifierWatcher" })
				  .out,
		"\nPID=");
	ASSERT_FALSE(pid.empty());
	ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);
	// No X11 tray under sway: the meter's own window, through XWayland.
	ASSERT_TRUE(WaitForPlacement("window"));

	RunAsUser({ test::FindProgram("swaymsg"), "exec", WaybarCommand() });
	ASSERT_TRUE(WaitForHost());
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
	EXPECT_EQ(test::ListedPlacement(
				  RunAsUser({ fBin + "/deskbar", "--list" }).out, kItem),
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
			tree = RunAsUser(
				{ test::FindProgram("xwininfo"), "-root", "-tree" })
					   .out;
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
