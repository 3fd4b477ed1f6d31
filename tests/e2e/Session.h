// The set-up every end-to-end test of the service shares: a real X server
// (the one with-xserver.sh gave the test), a private runtime and config
// directory, the deskbar service as a real process, and a panel started
// through TrayHost. TearDown ends each process by its own id, whatever the
// test did; the service must end cleanly, and in a sanitizer build with
// nothing to report.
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

#include "ProcessRunner.h"
#include "TrayHost.h"
#include "X11TestKit.h"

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

	// Skips the test when the panel is not installed; fails when it does
	// not take the tray.
	void StartPanel(TrayHost::Kind kind, TrayHost::Options options = {});
	// Ends the panel (SIGKILL: as if it crashed) and waits for the tray to
	// be free.
	void StopPanel(int signal = SIGTERM);

	// Starts the service (with one option, if given) and waits until it
	// answers.
	void StartService(const std::string& option = "");
	test::Result Deskbar(std::vector<std::string> arguments);
	// The names the service lists, one a line.
	std::string Items();

	test::TempDir fRuntime;
	test::TempDir fConfig;
	// DISPLAY, XDG_RUNTIME_DIR and XDG_CONFIG_HOME of the session.
	test::Environment fEnv;
	std::unique_ptr<TrayHost::Host> fHost;
	std::unique_ptr<test::Background> fService;

private:
	XErrorHandler fOldHandler = nullptr;
};

} // namespace e2e

#endif // E2E_SESSION_H
