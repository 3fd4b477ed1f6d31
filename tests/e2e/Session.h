// The set-up every end-to-end test of the service shares: a real X server
// (the one with-xserver.sh gave the test, or one of the test's own that
// it can stop and start again), a private runtime and config directory,
// the deskbar service as a real process, and a panel started through
// TrayHost: an X11 system tray, or a status-notifier host (xfce4-panel's
// status tray on a bus of its own, or waybar in a sway session whose
// clients run as the session's user). The service and every client run
// where the panel's clients run: Run, Spawn and Bin say how. TearDown
// ends each process by its own id, whatever the test did; the service
// must end cleanly, and in a sanitizer build with nothing to report.
//
// DisplaySession is the display part alone, for tests that drive the
// platform in their own process.
#ifndef E2E_SESSION_H
#define E2E_SESSION_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "MeterScreen.h"
#include "ProcessRunner.h"
#include "TrayHost.h"
#include "X11TestKit.h"
#include "XServer.h"

namespace e2e {

extern const std::string kBin;
extern const std::string kDeskbar;
extern const std::string kInstaller;
// The meter's name as the tray lists it.
extern const std::string kItem;
// The window that holds tray icons when no tray runs.
extern const std::string kFallbackName;

class DisplaySession : public testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Set when the display was there.
	std::string fDisplay;
	X11TestKit::XProbe fProbe;
};

class Session : public DisplaySession {
protected:
	void SetUp() override;
	void TearDown() override;

	// An X server of the test's own in place of with-xserver.sh's, for
	// the rest of the test: the session's DISPLAY (and the display a
	// sway session's clients see, started after this).
	void StartOwnXServer();

	// Skips the test when an X11 tray is not installed, and fails it when
	// a status-notifier host is not (those have no stand-in); fails when
	// the panel does not take the tray. The session's clients join a
	// status-notifier host's session bus.
	void StartPanel(TrayHost::Kind kind, TrayHost::Options options = {});
	// Ends the panel (SIGKILL: as if it crashed) and waits for the tray to
	// be free.
	void StopPanel(int signal = SIGTERM);
	// Starts the panel again after a StopPanel, with the session it had.
	void RestartPanel();

	// Starts the service (with one option, if given, and the variables
	// "NAME=value" set for it alone) and waits until it answers.
	void StartService(const std::string& option = "",
		const std::vector<std::string>& variables = {});
	test::Result Deskbar(std::vector<std::string> arguments);
	// The names the service lists, one a line.
	std::string Items();
	// Runs the installer; fails the test when it fails.
	void Install();
	// Whether the service came to list the meter in placement ("window",
	// "sni", ...); a failure is the test's, with what it listed instead.
	bool WaitForPlacement(const std::string& placement);

	// argv as a client of the session, run to its end or in the
	// background (with the variables "NAME=value" set for it alone).
	test::Result Run(const std::vector<std::string>& argv);
	std::unique_ptr<test::Background> Spawn(
		const std::vector<std::string>& argv,
		const std::vector<std::string>& variables = {});
	// busctl --user with these arguments, on the session's bus: its
	// output.
	std::string Busctl(const std::vector<std::string>& arguments);
	// The build's programs as the session's clients reach them.
	std::string Bin() const;
	// The whole screen as the panel shows it.
	bool Screenshot(MeterScreen::Picture* screen, std::string* why);

	test::TempDir fRuntime;
	test::TempDir fConfig;
	// DISPLAY, XDG_RUNTIME_DIR and XDG_CONFIG_HOME of the session.
	test::Environment fEnv;
	std::unique_ptr<TrayHost::Host> fHost;
	std::unique_ptr<test::Background> fService;
	// Whether the session's clients see its X display (a sway session's
	// meter may run without one): set before StartService.
	bool fWithX = true;
	std::unique_ptr<test::XServer> fX;

private:
	bool InSway() const;
	XErrorHandler fOldHandler = nullptr;
};

} // namespace e2e

#endif // E2E_SESSION_H
