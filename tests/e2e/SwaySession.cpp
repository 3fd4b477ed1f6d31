/*
 * Sets up a home with programs and settings, runs sway there under a bus of its own and builds the
 * commands that join the session. Start writes everything before it launches sway; sway then
 * starts waybar and writes its environment to a file, which ReadSession turns into fSession.
 * AsUser adds those entries to each client's command, so clients can be run only after Start has
 * succeeded. As root, both sway and the clients are switched to the test user.
 */
#include "SwaySession.h"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Wait.h"

namespace e2e {

namespace {

const char* const kUser = "qmtest-sway";
// A session and its panel take their time to start on a loaded machine.
constexpr std::chrono::seconds kSessionTimeout{ 30 };

} // namespace


// fBin is built from fHome, so fHome has to stay declared before it. No file is made until Start.
SwaySession::SwaySession(const std::string& directory, const std::string& bin,
	Options options) :
	fOptions(options),
	fSourceBin(bin),
	fHome(directory + "/home"),
	fBin(fHome + "/bin")
{
	// The user passes through the owner's directory to a home of its own.
	chmod(directory.c_str(), 0711);
}


SwaySession::~SwaySession()
{
	if (fSway == nullptr)
		return;
	// Sway's end ends its bus (dbus-run-session) and its clients.
	test::Run(AsUser({ test::FindProgram("swaymsg"), "exit" }),
		test::Environment());
	// Gives sway time to leave by itself before SIGTERM.
	test::WaitUntil([&] { return !fSway->Running(); }, kSessionTimeout);
	fSway->Stop(SIGTERM, 10);
}


bool
SwaySession::Start(std::string* why)
{
	// fSway stays set after the session ends or fails to come up, so a second call is refused
	// here; copy_file below would throw on the files that already exist.
	if (fSway != nullptr) {
		// Its home holds the first session's copy of the build.
		*why = "sway's session has ended: " + fSway->Err();
		return false;
	}
	// Looked for first, so that the message names the missing program instead of a start that
	// timed out.
	for (const char* program : { "sway", "waybar", "grim", "Xwayland",
			 "dbus-run-session", "busctl", "swaymsg" }) {
		if (test::FindProgram(program).empty()) {
			*why = std::string(program)
				+ " is not installed (scripts/install-deps.sh)";
			return false;
		}
	}
	fSwitched = getuid() == 0;
	if (fSwitched) {
		if (getpwnam(kUser) == nullptr) {
			// Whether the user exists afterwards decides, not useradd's exit code; its output only
			// explains a failure.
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
		// Copied at once: getpwnam's entry lies in static storage that a later call may overwrite.
		fUid = entry->pw_uid;
		fGid = entry->pw_gid;
	}

	// The user may not be able to enter the tree the build lies in.
	std::filesystem::create_directories(fBin);
	for (const char* file :
		{ "deskbar", "QMApp", "QMView", "libbe.so", "libbe_fonts.so",
			"libbe_png.so", "libbe_randr.so", "libbe_statusnotifier.so" }) {
		std::filesystem::copy_file(fSourceBin + "/" + file, fBin + "/" + file);
	}
	std::filesystem::create_directories(fHome + "/run");
	std::filesystem::create_directories(fHome + "/config");
	chmod(fHome.c_str(), 0700);
	chmod((fHome + "/run").c_str(), 0700);
	std::ofstream(fHome + "/waybar.json")
		<< R"({"layer": "top", "position": "top", "height": )"
		<< fOptions.height << R"(, "modules-right": ["tray"],)"
		<< R"( "tray": {"icon-size": )" << fOptions.iconSize << "}}";
	std::ofstream(fHome + "/waybar.css")
		<< "* { font-family: monospace; font-size: 12px; }\n"
		<< "window#waybar { background: #3c5a78; }\n";
	// The resolution grows with the scale, so the output stays 640x480 in its own units: scale 2
	// gives 1280x960 pixels. The last exec writes the environment under another name and renames
	// it, so ReadSession cannot meet a half-written file.
	std::ofstream(fHome + "/sway.conf")
		<< "output HEADLESS-1 resolution " << 640 * fOptions.scale << "x"
		<< 480 * fOptions.scale << " scale " << fOptions.scale
		<< " bg #303030 solid_color\n"
		<< (fOptions.plainX.empty() ? "xwayland enable\n"
									: "xwayland disable\n")
		<< "exec " << WaybarCommand() << "\n"
		<< "exec env > " << fHome << "/session.env.part && mv " << fHome
		<< "/session.env.part " << fHome << "/session.env\n";
	if (fSwitched) {
		// Comes after the last file is written, or root would own what is added later. The
		// iterator does not visit fHome itself, hence the call after the loop.
		for (const auto& entry :
			std::filesystem::recursive_directory_iterator(fHome))
			lchown(entry.path().c_str(), fUid, fGid);
		lchown(fHome.c_str(), fUid, fGid);
	}

	// There is no session to join yet, so AsUser leaves it out. The bus is started around sway,
	// and so sway and its children inherit its address.
	fSway = std::make_unique<test::Background>(
		AsUser({ "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
				   "WLR_LIBINPUT_NO_DEVICES=1", "NO_AT_BRIDGE=1",
				   test::FindProgram("dbus-run-session"), "--",
				   test::FindProgram("sway"), "-c", fHome + "/sway.conf" },
			false),
		test::Environment());
	if (!test::WaitUntil([&] { return ReadSession(); }, kSessionTimeout)) {
		*why = "sway did not start: " + fSway->Err();
		return false;
	}
	return true;
}


std::string
SwaySession::WaybarCommand() const
{
	return test::FindProgram("waybar") + " -c " + fHome + "/waybar.json -s "
		+ fHome + "/waybar.css";
}


bool
SwaySession::ReadSession()
{
	std::ifstream file(fHome + "/session.env");
	if (!file)
		return false;
	// WaitUntil calls this again and again; entries of an earlier try must not add up.
	fSession.clear();
	std::string line;
	while (std::getline(file, line)) {
		for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
				 "WAYLAND_DISPLAY", "SWAYSOCK" }) {
			if (line.rfind(std::string(name) + "=", 0) == 0)
				fSession.push_back(line);
		}
	}
	if (!fOptions.plainX.empty())
		fSession.push_back("DISPLAY=" + fOptions.plainX);
	// All four names are needed. With a plain X server XWayland is off and env -i has removed
	// DISPLAY, so the file gives three and the line above adds the fourth.
	return fSession.size() == 4;
}


std::vector<std::string>
SwaySession::AsUser(const std::vector<std::string>& argv, bool inSession,
	bool withX) const
{
	std::vector<std::string> command;
	if (fSwitched)
		command = { test::FindProgram("runuser"), "-u", kUser, "--" };
	// env follows runuser, so it clears the environment after the switch of user, and whatever the
	// program is to see must be listed from here on.
	command.push_back(test::FindProgram("env"));
	command.push_back("-i");
	command.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
	command.push_back("HOME=" + fHome);
	command.push_back("XDG_RUNTIME_DIR=" + fHome + "/run");
	command.push_back("XDG_CONFIG_HOME=" + fHome + "/config");
	// Sanitizer builds keep their settings across the switch.
	for (const char* name :
		{ "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS" }) {
		if (const char* value = getenv(name))
			command.push_back(std::string(name) + "=" + value);
	}
	if (inSession) {
		for (const std::string& entry : fSession) {
			if (withX || entry.rfind("DISPLAY=", 0) != 0)
				command.push_back(entry);
		}
	}
	// env takes leading "NAME=value" words as settings and runs the first other word, which is how
	// argv can carry variables.
	command.insert(command.end(), argv.begin(), argv.end());
	return command;
}


std::string
SwaySession::Err() const
{
	return fSway != nullptr ? fSway->Err() : std::string();
}

} // namespace e2e
