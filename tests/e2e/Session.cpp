/*
 * Brings up the processes of an end-to-end test, runs its clients beside the panel and takes
 * everything down again in order. SetUp fills fEnv, StartPanel may add a bus address to it, and
 * the later helpers go through Run or Spawn, which start a plain child with fEnv or, under waybar,
 * a command wrapped for the sway session. A process keeps the environment it was started with, so
 * StartOwnXServer comes before StartPanel, and StartPanel before StartService.
 */
#include "Session.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>

#include "Wait.h"

namespace e2e {

const std::string kBin = BUILD_BIN_DIR;
const std::string kDeskbar = kBin + "/deskbar";
const std::string kInstaller = kBin + "/QMApp";
const std::string kItem = "Quillmoss Dud2002";
const std::string kFallbackName = "deskbar";

namespace {

// Sessions and status-notifier panels take their time to start on a
// loaded machine; only a wait that fails runs this out.
constexpr std::chrono::seconds kSessionTimeout{ 30 };


int
IgnoreXErrors(::Display*, XErrorEvent*)
{
	// Windows of other processes come and go while the test looks at them.
	return 0;
}

} // namespace


void
DisplaySession::SetUp()
{
	const char* display = getenv("DISPLAY");
	ASSERT_NE(display, nullptr) << "run under with-xserver.sh";
	fDisplay = display;
}


void
DisplaySession::TearDown()
{
}


void
Session::SetUp()
{
	DisplaySession::SetUp();
	// A failed ASSERT returns only from the function it stands in, so the base's failure has to be
	// looked for here; going on would set up a session with an empty DISPLAY.
	if (HasFatalFailure())
		return;
	// Xlib's default handler ends the process on a protocol error. The handler holds for the whole
	// process, so TearDown puts the old one back.
	fOldHandler = XSetErrorHandler(IgnoreXErrors);
	std::string runtime = fRuntime.Path() + "/run";
	ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
	fEnv.Set("DISPLAY", fDisplay)
		.Set("XDG_RUNTIME_DIR", runtime)
		.Set("XDG_CONFIG_HOME", fConfig.Path());
}


void
Session::TearDown()
{
	if (fService) {
		// runuser passes a signal on and then ends by it: a sway
		// session's service is asked to quit instead.
		if (InSway() && fService->Running()) {
			Deskbar({ "--quit" });
			test::WaitUntil([&] { return !fService->Running(); });
		}
		// EXPECT, not ASSERT: a bad exit is recorded and the panel and the X server are still
		// taken down.
		EXPECT_EQ(fService->Stop(SIGTERM), 0) << fService->Err();
		EXPECT_EQ(fService->Err().find("Sanitizer"), std::string::npos)
			<< fService->Err();
	}
	fService.reset();
	// The host waits until the tray is free: the next test starts with
	// none.
	fHost.reset();
	// After the host, whose panel may be a client of this server.
	fX.reset();
	if (fOldHandler != nullptr)
		XSetErrorHandler(fOldHandler);
	DisplaySession::TearDown();
}


void
Session::StartOwnXServer()
{
	fX = std::make_unique<test::XServer>();
	std::string why;
	ASSERT_TRUE(fX->Start(&why)) << why;
	fDisplay = fX->Name();
	fEnv.Set("DISPLAY", fDisplay);
}


void
Session::StartPanel(TrayHost::Kind kind, TrayHost::Options options)
{
	bool statusNotifier = TrayHost::IsStatusNotifierHost(kind);
	// FAIL and GTEST_SKIP return from this function alone; a test body goes on unless it looks at
	// HasFatalFailure or IsSkipped.
	if (!TrayHost::IsInstalled(kind)) {
		if (statusNotifier) {
			FAIL() << TrayHost::NameOf(kind)
				   << " is not installed (scripts/install-deps.sh)";
		}
		GTEST_SKIP() << TrayHost::NameOf(kind) << " is not installed";
	}
	// Has to be set before the host is made, since its constructor hands the options on to the
	// sway session.
	if (kind == TrayHost::Kind::Waybar && fX)
		options.plainX = fX->Name();
	fHost = std::make_unique<TrayHost::Host>(kind, fEnv, options);
	std::string why;
	ASSERT_TRUE(fHost->Start(&why)) << why;
	// Waybar's host gives an empty address: its clients get the bus from the session's own
	// environment instead.
	if (statusNotifier && !fHost->BusAddress().empty())
		fEnv.Set("DBUS_SESSION_BUS_ADDRESS", fHost->BusAddress());
}


void
Session::RestartPanel()
{
	// StopPanel drops the host of an X11 tray, so only a status-notifier host can come back this
	// way; an X11 tray needs StartPanel again.
	ASSERT_TRUE(fHost != nullptr);
	std::string why;
	ASSERT_TRUE(fHost->Start(&why)) << why;
}


void
Session::StopPanel(int signal)
{
	ASSERT_TRUE(fHost != nullptr);
	std::string why;
	ASSERT_TRUE(fHost->Stop(signal, &why)) << why;
	// A status-notifier host's session and bus stay for RestartPanel.
	if (!TrayHost::IsStatusNotifierHost(fHost->KindOf()))
		fHost.reset();
}


void
Session::StartService(const std::string& option,
	const std::vector<std::string>& variables)
{
	std::vector<std::string> argv{ Bin() + "/deskbar" };
	if (!option.empty())
		argv.push_back(option);
	fService = Spawn(argv, variables);
	ASSERT_TRUE(test::WaitUntil(
		[&] { return Deskbar({ "--list" }).exitCode == 0; }, kSessionTimeout))
		<< fService->Err();
}


test::Result
Session::Deskbar(std::vector<std::string> arguments)
{
	arguments.insert(arguments.begin(), Bin() + "/deskbar");
	return Run(arguments);
}


void
Session::Install()
{
	test::Result installed = Run({ Bin() + "/QMApp" });
	ASSERT_EQ(installed.exitCode, 0) << installed.err;
}


bool
Session::WaitForPlacement(const std::string& placement)
{
	// Lives outside the lambda so that the message can show the last placement listed when the
	// time ran out.
	std::string now;
	bool reached = test::WaitUntil(
		[&] {
			now = test::ListedPlacement(Deskbar({ "--list" }).out, kItem);
			return now == placement;
		},
		kSessionTimeout);
	EXPECT_TRUE(reached) << "the meter shows in \"" << now << "\", not in \""
						 << placement << "\": "
						 << (fService ? fService->Err() : std::string());
	return reached;
}


bool
Session::InSway() const
{
	return fHost != nullptr && fHost->KindOf() == TrayHost::Kind::Waybar;
}


test::Result
Session::Run(const std::vector<std::string>& argv)
{
	// The wrapped command clears its environment with env -i, so fEnv would not reach the program
	// and is not passed.
	if (InSway())
		return test::Run(fHost->InSession(argv, fWithX), test::Environment());
	return test::Run(argv, fEnv);
}


std::unique_ptr<test::Background>
Session::Spawn(const std::vector<std::string>& argv,
	const std::vector<std::string>& variables)
{
	if (InSway()) {
		// The session's env -i sets them before it runs the program.
		std::vector<std::string> command = variables;
		command.insert(command.end(), argv.begin(), argv.end());
		return std::make_unique<test::Background>(
			fHost->InSession(command, fWithX), test::Environment());
	}
	// A copy, so that the variables do not reach programs started later.
	test::Environment env = fEnv;
	for (const std::string& variable : variables) {
		// Split at the first equals sign, so a value may hold more of them: "A=b=c" sets A to
		// "b=c".
		size_t equals = variable.find('=');
		env.Set(variable.substr(0, equals), variable.substr(equals + 1));
	}
	return std::make_unique<test::Background>(argv, env);
}


std::string
Session::Busctl(const std::vector<std::string>& arguments)
{
	std::vector<std::string> argv{ test::FindProgram("busctl"), "--user" };
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	return Run(argv).out;
}


std::string
Session::Bin() const
{
	std::string bin = fHost != nullptr ? fHost->Bin() : std::string();
	return bin.empty() ? kBin : bin;
}


bool
Session::Screenshot(MeterScreen::Picture* screen, std::string* why)
{
	if (fHost == nullptr) {
		*why = "no panel";
		return false;
	}
	return fHost->Screenshot(screen, why);
}


std::string
Session::Items()
{
	return test::ListedNames(Deskbar({ "--list" }).out);
}

} // namespace e2e
