// A real tray host for a test, with a configuration of the test's own in
// a private directory, started, stopped and restarted by the test. X11
// system trays: trayer, tint2, xfce4-panel (on a session bus of its own,
// from dbus-run-session) and lxpanel. Status-notifier hosts: xfce4-panel's
// status tray (on such a bus too, at GDK_SCALE) and waybar in a headless
// sway session (SwaySession.h), whose clients run as the session's user:
// InSession gives their command. Every wait is bounded; each failure says
// why. A host is used from the test's thread alone.
#ifndef TRAY_HOST_H
#define TRAY_HOST_H

#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "MeterScreen.h"
#include "ProcessRunner.h"
#include "SwaySession.h"
#include "X11TestKit.h"

namespace TrayHost {

enum class Kind { Trayer, Tint2, Xfce4Panel, Lxpanel, Xfce4StatusTray, Waybar };

// Whether the host shows items as status notifiers (its watcher on the
// session bus) rather than as icons in an X11 system tray.
bool IsStatusNotifierHost(Kind kind);

struct Options {
	// The panel's height, and whether it runs along the bottom edge.
	int height = 24;
	bool bottom = false;
	// Where along its edge a panel that takes that option sits (trayer).
	std::string align = "center";
	// Status-notifier hosts: the icon size in the host's own units (0:
	// the host's default) and the scale it draws at (GDK_SCALE, or the
	// sway output's).
	int iconSize = 0;
	int scale = 1;
	// Waybar: the session's X display is this plain X server of the
	// test's, not XWayland.
	std::string plainX{};
};

// The program a kind needs, and whether it is installed.
const char* ProgramOf(Kind kind);
bool IsInstalled(Kind kind);
const char* NameOf(Kind kind);

class Host {
public:
	// env: the test's environment (DISPLAY and the like); the host's own
	// configuration goes into a directory of its own.
	Host(Kind kind, const test::Environment& env, Options options = {});
	~Host();

	// Starts the host; true once it owns the tray selection (a status-
	// notifier host: once it is registered with its watcher). Waybar
	// starts again in the session it left.
	bool Start(std::string* why);
	// Ends it with signal (SIGKILL: as if it crashed); true once the tray
	// selection is free (a status-notifier host: once none is registered).
	// Sway's session stays.
	bool Stop(int signal, std::string* why);
	// xfce4-panel -r: the panel restarts itself. True once a new tray owns
	// the selection.
	bool RestartItself(std::string* why);

	// The session bus the host runs on ("" when it needs none): a client
	// of the host's status notifier side, or one that must see the same
	// session as the host, is given it.
	std::string BusAddress() const;

	// argv as a client of the host's session runs it: as it is beside an
	// X11 host; as the session's user in a sway session (withX false:
	// without the session's X display).
	std::vector<std::string> InSession(const std::vector<std::string>& argv,
		bool withX = true) const;
	// Where the programs of the build lie for the session's clients: a
	// copy in a sway session, "" where they run from the build itself.
	std::string Bin() const;
	// The whole screen as the host shows it; false (and why) when it
	// cannot be read.
	bool Screenshot(MeterScreen::Picture* screen, std::string* why);

	Kind KindOf() const { return fKind; }
	Window Owner();
	// Whether icon is shown docked in a tray: inside a top-level window
	// that is neither the icon itself nor the window named fallbackName.
	bool Docks(Window icon, const std::string& fallbackName);
	std::string Err() const;

private:
	bool WaitForOwner(Window other, std::string* why);
	bool StartBus(std::string* why);
	bool StartWaybar(std::string* why);
	// Whether a status notifier host is registered on the session's bus.
	bool HostRegistered();
	void WriteConfiguration();

	Kind fKind;
	Options fOptions;
	test::TempDir fHome;
	test::Environment fEnv;
	X11TestKit::XProbe fProbe;
	// xfce4-panel's session bus, shared by every panel started after it.
	std::unique_ptr<test::Background> fBus;
	std::unique_ptr<test::Background> fProcess;
	// Whether the panel now running may be one it started itself.
	bool fRestarted = false;
	// Waybar's session; its waybar is sway's child, not fProcess.
	std::unique_ptr<e2e::SwaySession> fSway;
};

} // namespace TrayHost

#endif // TRAY_HOST_H
