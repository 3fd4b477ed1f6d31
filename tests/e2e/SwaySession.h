// A headless sway session with waybar in it, for the tests that show the
// meter as a status notifier item under Wayland. Sway will not run as
// root: as root the session runs as a plain user made for the tests
// (qmtest-sway), from a copy of the build that the user can read, in a
// home of its own below the directory the owner gives it. Clients of the
// session (the service, busctl, grim, xwininfo) run as that user in a
// clean environment of the session's: AsUser builds their command.
//
// Used from the test's thread alone. The session ends (swaymsg exit, then
// SIGTERM) when the object goes.
#ifndef E2E_SWAY_SESSION_H
#define E2E_SWAY_SESSION_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "ProcessRunner.h"

namespace e2e {

class SwaySession {
public:
	struct Options {
		// Waybar's height and its tray's icon size, in the output's units.
		int height = 30;
		int iconSize = 16;
		// The output's scale.
		int scale = 1;
		// The session's X display: "" for XWayland, or the name of a plain
		// X server of the test's.
		std::string plainX;
	};

	// directory: where the session's home goes (made passable for the
	// session's user); bin: the build's programs, copied into that home.
	SwaySession(const std::string& directory, const std::string& bin,
		Options options);
	~SwaySession();

	// Starts sway, which starts waybar; true once the session has written
	// its environment. A session starts once.
	bool Start(std::string* why);
	bool Running() { return fSway != nullptr && fSway->Running(); }
	// The command that starts waybar, for swaymsg exec.
	std::string WaybarCommand() const;

	// argv as the session's user, in a clean environment of the session's
	// (none when inSession is false; without its X display when withX is
	// false). A leading "NAME=value" of argv is set for the program alone.
	std::vector<std::string> AsUser(const std::vector<std::string>& argv,
		bool inSession = true, bool withX = true) const;

	// The copy of the build that the session's user runs, and its home.
	const std::string& Bin() const { return fBin; }
	const std::string& Home() const { return fHome; }
	std::string Err() const;

private:
	bool ReadSession();

	Options fOptions;
	std::string fSourceBin;
	std::string fHome;
	std::string fBin;
	bool fSwitched = false;
	uid_t fUid = 0;
	gid_t fGid = 0;
	// DBUS_SESSION_BUS_ADDRESS, DISPLAY, WAYLAND_DISPLAY and SWAYSOCK as
	// "NAME=value".
	std::vector<std::string> fSession;
	std::unique_ptr<test::Background> fSway;
};

} // namespace e2e

#endif // E2E_SWAY_SESSION_H
