// deskbar's command line as a person meets it: help, version, bad options,
// failures that say why, a list that talks to a terminal but not to a
// script, and the live view in a terminal handing the terminal back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ProcessRunner.h"

namespace fs = std::filesystem;
using test::Background;
using test::Environment;
using test::ReadFile;
using test::Result;
using test::TempDir;
using test::WaitUntil;

namespace {

const std::string kBin = BUILD_BIN_DIR;
const std::string kDeskbar = kBin + "/deskbar";


class DeskbarCommandLine : public ::testing::Test {
protected:
	void SetUp() override
	{
		fs::create_directories(fRuntime.Path() + "/run");
		fs::permissions(fRuntime.Path() + "/run", fs::perms::owner_all);
		fEnv.Set("XDG_RUNTIME_DIR", fRuntime.Path() + "/run")
			.Set("XDG_CONFIG_HOME", fConfig.Path())
			// script runs its command with $SHELL: the same shell whoever
			// runs the tests.
			.Set("SHELL", "/bin/sh");
	}

	Result Deskbar(std::vector<std::string> args)
	{
		args.insert(args.begin(), kDeskbar);
		return test::Run(args, fEnv);
	}

	// Runs a shell command line in a terminal of its own (util-linux's
	// script), the way a person at a terminal would.
	Result InTerminal(const std::string& command)
	{
		return test::Run({ "/usr/bin/script", "-qec", command, "/dev/null" },
			fEnv);
	}

	void StartService()
	{
		fService = std::make_unique<Background>(
			std::vector<std::string>{ kDeskbar }, fEnv);
		ASSERT_TRUE(WaitUntil([&] {
			return Deskbar({ "--list" }).exitCode == 0;
		})) << fService->Err();
	}

	TempDir fRuntime;
	TempDir fConfig;
	Environment fEnv;
	std::unique_ptr<Background> fService;
};


struct Case {
	std::vector<std::string> args;
	bool withService;
	int exitCode;
	const char* out; // expected within standard output; NULL: none
	const char* err; // expected within standard error, or NULL for none
};


TEST_F(DeskbarCommandLine, EachCaseSaysWhatHappened)
{
	const Case cases[] = {
		{ { "--help" }, false, 0, "usage: deskbar", NULL },
		{ { "-h" }, false, 0, "--snapshot FILE", NULL },
		{ { "--version" }, false, 0, "deskbar (Quillmoss Dud2002) " QM_VERSION,
			NULL },
		{ { "--bogus" }, false, 2, NULL, "deskbar: unknown option --bogus\n" },
		{ { "stray" }, false, 2, NULL, "deskbar: unexpected argument stray\n" },
		{ { "--list", "extra" }, false, 2, NULL,
			"deskbar: unexpected argument extra\n" },
		{ { "--snapshot" }, false, 2, NULL, "--snapshot needs a file name" },
		{ { "--backend=bogus" }, false, 2, NULL,
			"deskbar: unknown backend (auto, sni, xembed, window or none): "
			"bogus\n" },
		{ { "--backend=none", "extra" }, false, 2, NULL,
			"deskbar: unexpected argument extra\n" },
		{ { "--list" }, false, 1, NULL, "no tray service is running" },
		{ { "--quit" }, false, 1, NULL, "no tray service is running" },
		{ { "--snapshot", "/missing/dir/x.png" }, true, 1, NULL,
			"deskbar: cannot write /missing/dir/x.png: no such file or"
			" directory\n" },
		// Piped, an empty tray is no lines at all.
		{ { "--list" }, true, 0, NULL, NULL },
		// A second service leaves the first one be and ends with success.
		{ {}, true, 0, NULL, "already running" },
	};
	for (const Case& c : cases) {
		std::string line;
		for (const std::string& arg : c.args)
			line += " " + arg;
		SCOPED_TRACE("deskbar" + line);
		if (c.withService && fService == nullptr)
			StartService();
		if (!c.withService && fService != nullptr) {
			EXPECT_EQ(fService->Stop(SIGTERM), 0);
			fService.reset();
		}

		Result result = Deskbar(c.args);
		EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
		if (c.out == NULL) {
			EXPECT_EQ(result.out, "");
		} else {
			EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
		}
		if (c.err == NULL) {
			EXPECT_EQ(result.err, "");
		} else {
			EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
		}
		// A failure is a line with its reason, not a dump of the usage.
		EXPECT_EQ(result.err.find("usage:"), std::string::npos);
	}
	ASSERT_NE(fService, nullptr);
	EXPECT_TRUE(fService->Running());
}


TEST_F(DeskbarCommandLine, EmptyTrayIsNamedOnATerminal)
{
	StartService();
	Result result = InTerminal(kDeskbar + " --list");
	EXPECT_EQ(result.exitCode, 0) << result.err;
	EXPECT_NE(result.out.find("the tray is empty"), std::string::npos)
		<< result.out;

	ASSERT_EQ(test::Run({ kBin + "/QMApp" }, fEnv).exitCode, 0);
	result = InTerminal(kDeskbar + " --list");
	EXPECT_NE(result.out.find("Quillmoss Dud2002"), std::string::npos)
		<< result.out;
	EXPECT_EQ(result.out.find("empty"), std::string::npos) << result.out;
}


// The live view hides the cursor and stops echoing keys while it draws;
// Ctrl-C, typed into the terminal as a person would, ends the service, and
// the terminal is as it was: the same modes and the cursor shown; what was
// typed meanwhile was not shown.
TEST_F(DeskbarCommandLine, LiveViewGivesTheTerminalBackOnCtrlC)
{
	TempDir work;
	std::string keys = work.Path() + "/keys";
	std::string log = work.Path() + "/typescript";
	ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);

	// The shell outlives the Ctrl-C that the service handles, as a
	// person's interactive shell does, to show the status and the modes.
	std::string session = "trap : INT; stty -g; " + kDeskbar
		+ "; echo status=$?; stty -g";
	Background terminal({ "/bin/sh", "-c",
							"exec /usr/bin/script -qfec \"$0\" \"$1\" < \"$2\"",
							session, log, keys },
		fEnv);
	// Opened after the shell opens its end, and held until the end: the
	// terminal's keyboard.
	int keyboard = open(keys.c_str(), O_WRONLY | O_CLOEXEC);
	ASSERT_GE(keyboard, 0);

	ASSERT_TRUE(WaitUntil([&] { return Deskbar({ "--list" }).exitCode == 0; }))
		<< terminal.Err();
	ASSERT_EQ(test::Run({ kBin + "/QMApp" }, fEnv).exitCode, 0);
	// The frame colour of the bar, drawn as 24-bit colour cells.
	ASSERT_TRUE(WaitUntil([&] {
		return ReadFile(log).find("\x1b[38;2;32;32;32m") != std::string::npos;
	})) << ReadFile(log);

	ASSERT_EQ(write(keyboard, "typed", 5), 5);
	ASSERT_EQ(write(keyboard, "\x03", 1), 1);
	EXPECT_TRUE(WaitUntil([&] { return !terminal.Running(); }));
	close(keyboard);

	std::string text = ReadFile(log);
	size_t status = text.find("status=0");
	ASSERT_NE(status, std::string::npos) << text;
	// stty -g before and after: the terminal's modes, as a line of hex
	// numbers and colons.
	std::vector<std::string> seen;
	std::istringstream lines(text);
	for (std::string line; std::getline(lines, line);) {
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (std::count(line.begin(), line.end(), ':') >= 20
			&& line.find_first_not_of("0123456789abcdef:") == std::string::npos)
			seen.push_back(line);
	}
	ASSERT_EQ(seen.size(), 2u) << text;
	EXPECT_EQ(seen[0], seen[1]);

	size_t hidden = text.rfind("\x1b[?25l");
	ASSERT_NE(hidden, std::string::npos) << text;
	size_t shown = text.find("\x1b[?25h", hidden);
	EXPECT_LT(shown, status) << text;
	EXPECT_EQ(text.find("typed"), std::string::npos) << text;
}

} // namespace


TEST_F(DeskbarCommandLine, AForcedBackendThatCannotRunSaysWhyAndTheServiceRuns)
{
	// The test's environment names no session bus.
	fService = std::make_unique<Background>(
		std::vector<std::string>{ kDeskbar, "--backend=sni" }, fEnv);
	ASSERT_TRUE(WaitUntil([&] { return Deskbar({ "--list" }).exitCode == 0; }))
		<< fService->Err();
	EXPECT_NE(fService->Err().find(
				  "deskbar: no status notifier items: no session bus\n"),
		std::string::npos)
		<< fService->Err();
	EXPECT_TRUE(fService->Running());
}
