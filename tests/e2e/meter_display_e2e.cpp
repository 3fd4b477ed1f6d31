// Which display the meter shows on, as scripts/run-meter.sh starts it: the
// script fails, saying why, when DISPLAY names a server that is not there
// or when the running service belongs to no display (started without
// one); once that service is stopped, it docks the meter on this display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "MeterScreen.h"
#include "ProcessRunner.h"
#include "Wait.h"
#include "X11TestKit.h"

namespace {

const std::string kBin = BUILD_BIN_DIR;
const std::string kSource = SOURCE_DIR;
const std::string kDeskbar = kBin + "/deskbar";
const std::string kItem = "Quillmoss Dud2002";

} // namespace


TEST(MeterDisplay, RunMeterSaysWhereTheMeterIsOrFails)
{
	// The script runs the build in build/ of the source tree.
	if (kBin != kSource + "/build/bin")
		GTEST_SKIP() << "run-meter.sh runs " << kSource << "/build only";
	const char* display = getenv("DISPLAY");
	ASSERT_NE(display, nullptr) << "run under with-xserver.sh";
	X11TestKit::XProbe probe;

	test::TempDir runtimeBase;
	test::TempDir config;
	std::string runtime = runtimeBase.Path() + "/run";
	ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
	test::Environment env;
	env.Set("XDG_RUNTIME_DIR", runtime)
		.Set("XDG_CONFIG_HOME", config.Path())
		.Set("BALERT_CHOICES", "0");
	test::Environment here = env;
	here.Set("DISPLAY", display);
	// The script installs what is missing first: that is done here, once,
	// so that its runs below do no more than look.
	test::Result deps = test::Run(
		{ "/bin/bash", kSource + "/scripts/install-deps.sh" }, env, 600);
	if (deps.exitCode != 0)
		GTEST_SKIP() << "the packages are not all installed: " << deps.err;
	const std::string script = kSource + "/scripts/run-meter.sh";
	auto runMeter = [&](const test::Environment& with) {
		return test::Run({ "/bin/bash", script }, with, 240);
	};

	// A display whose server is not there: nothing starts.
	test::Environment dead = env;
	dead.Set("DISPLAY", ":4199");
	test::Result deadRun = runMeter(dead);
	EXPECT_NE(deadRun.exitCode, 0) << deadRun.out;
	EXPECT_NE(deadRun.err.find("names no X server"), std::string::npos)
		<< deadRun.err;
	EXPECT_NE(test::Run({ kDeskbar, "--list" }, dead)
				  .err.find("no tray "
							"service is running"),
		std::string::npos);

	// A service started without a display: the script says so, and the
	// meter joins nothing that nobody sees.
	auto headless = std::make_unique<test::Background>(
		std::vector<std::string>{ kDeskbar }, env);
	ASSERT_TRUE(test::WaitUntil([&] {
		return test::Run({ kDeskbar, "--list" }, env).exitCode == 0;
	})) << headless->Err();
	test::Result refused = runMeter(here);
	EXPECT_NE(refused.exitCode, 0) << refused.out;
	EXPECT_NE(refused.err.find("on no display, but this is display"),
		std::string::npos)
		<< refused.err;
	EXPECT_EQ(test::Run({ kDeskbar, "--list" }, env).out, "");

	// Stopped from here, and started again here: the meter shows.
	EXPECT_EQ(test::Run({ kDeskbar, "--quit" }, here).exitCode, 0);
	EXPECT_EQ(headless->Stop(SIGTERM), 0);
	test::Result docked = runMeter(here);
	EXPECT_EQ(docked.exitCode, 0) << docked.err;
	EXPECT_NE(docked.out.find("docked the meter on display"), std::string::npos)
		<< docked.out;
	EXPECT_TRUE(test::WaitUntil([&] {
		return MeterScreen::FindIcon(probe, kItem) != None;
	})) << docked.out
		<< docked.err;
	EXPECT_EQ(test::Run({ kDeskbar, "--quit" }, here).exitCode, 0);
	EXPECT_TRUE(test::WaitUntil([&] {
		return test::Run({ kDeskbar, "--list" }, here).exitCode != 0;
	}));
}
