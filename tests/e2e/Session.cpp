#include "Session.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "Wait.h"

namespace e2e {

const std::string kBin = BUILD_BIN_DIR;
const std::string kDeskbar = kBin + "/deskbar";
const std::string kInstaller = kBin + "/QMApp";
const std::string kItem = "Quillmoss Dud2002";
const std::string kFallbackName = "deskbar";

namespace {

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
	if (HasFatalFailure())
		return;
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
		EXPECT_EQ(fService->Stop(SIGTERM), 0) << fService->Err();
		EXPECT_EQ(fService->Err().find("Sanitizer"), std::string::npos)
			<< fService->Err();
	}
	fService.reset();
	// The host waits until the tray is free: the next test starts with
	// none.
	fHost.reset();
	if (fOldHandler != nullptr)
		XSetErrorHandler(fOldHandler);
	DisplaySession::TearDown();
}


void
Session::StartPanel(TrayHost::Kind kind, TrayHost::Options options)
{
	if (!TrayHost::IsInstalled(kind))
		GTEST_SKIP() << TrayHost::NameOf(kind) << " is not installed";
	fHost = std::make_unique<TrayHost::Host>(kind, fEnv, options);
	std::string why;
	ASSERT_TRUE(fHost->Start(&why)) << why;
}


void
Session::StopPanel(int signal)
{
	ASSERT_TRUE(fHost != nullptr);
	std::string why;
	ASSERT_TRUE(fHost->Stop(signal, &why)) << why;
	fHost.reset();
}


void
Session::StartService(const std::string& option)
{
	std::vector<std::string> argv{ kDeskbar };
	if (!option.empty())
		argv.push_back(option);
	fService = std::make_unique<test::Background>(argv, fEnv);
	ASSERT_TRUE(test::WaitUntil([&] {
		return Deskbar({ "--list" }).exitCode == 0;
	})) << fService->Err();
}


test::Result
Session::Deskbar(std::vector<std::string> arguments)
{
	arguments.insert(arguments.begin(), kDeskbar);
	return test::Run(arguments, fEnv);
}


std::string
Session::Items()
{
	return test::ListedNames(Deskbar({ "--list" }).out);
}

} // namespace e2e
