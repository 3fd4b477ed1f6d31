// A real system-tray host for a test: trayer, tint2, xfce4-panel (on a
// session bus of its own, from dbus-run-session) or lxpanel, each with a
// configuration of the test's own in a private directory, started,
// stopped and restarted by the test. Every wait is bounded by the tests'
// watchdog; each failure says why.
#ifndef TRAY_HOST_H
#define TRAY_HOST_H

#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "ProcessRunner.h"
#include "X11TestKit.h"

namespace TrayHost {

enum class Kind { Trayer, Tint2, Xfce4Panel, Lxpanel };

struct Options {
	// The panel's height, and whether it runs along the bottom edge.
	int height = 24;
	bool bottom = false;
	// Where along its edge a panel that takes that option sits (trayer).
	std::string align = "center";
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

	// Starts the host; true once it owns the tray selection.
	bool Start(std::string* why);
	// Ends it with signal (SIGKILL: as if it crashed); true once the tray
	// selection is free.
	bool Stop(int signal, std::string* why);
	// xfce4-panel -r: the panel restarts itself. True once a new tray owns
	// the selection.
	bool RestartItself(std::string* why);

	// The session bus the host runs on ("" when it needs none): a client
	// of the host's status notifier side, or one that must see the same
	// session as the host, is given it.
	std::string BusAddress() const;

	Window Owner();
	// Whether icon is shown docked in a tray: inside a top-level window
	// that is neither the icon itself nor the window named fallbackName.
	bool Docks(Window icon, const std::string& fallbackName);
	std::string Err() const;

private:
	bool WaitForOwner(Window other, std::string* why);
	void WriteConfiguration();

	Kind fKind;
	Options fOptions;
	test::TempDir fHome;
	test::Environment fEnv;
	X11TestKit::XProbe fProbe;
	// xfce4-panel's session bus, shared by every panel started after it.
	std::unique_ptr<test::Background> fBus;
	std::unique_ptr<test::Background> fProcess;
};

} // namespace TrayHost

#endif // TRAY_HOST_H
