// The tray host and the installer as a user runs them: real processes on a
// private runtime and config directory, without a display.
#include <gtest/gtest.h>

#include <errno.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <Deskbar.h>
#include <Entry.h>

#include "ProcessRunner.h"

namespace fs = std::filesystem;
using test::Background;
using test::Environment;
using test::Result;
using test::TempDir;
using test::WaitUntil;

namespace {

const std::string kBin = BUILD_BIN_DIR;
const std::string kDeskbar = kBin + "/deskbar";
const std::string kItem = "Quillmoss Dud2002";
const char* kRemovalQuestion = "Replicant already docked.\nShall I do...";
const char* kNotFound
	= "Can't find deskbar addon.\nReinstalling would be a good idea...";
const char* kRefused = "Can't create deskbar replicant";

class DeskbarService : public ::testing::Test {
protected:
	void SetUp() override
	{
		fs::create_directories(fRuntime.Path() + "/run");
		fs::permissions(fRuntime.Path() + "/run", fs::perms::owner_all);
		fEnv.Set("XDG_RUNTIME_DIR", fRuntime.Path() + "/run")
			.Set("XDG_CONFIG_HOME", fConfig.Path());
		StartService();
	}

	void StartService()
	{
		fService = std::make_unique<Background>(
			std::vector<std::string>{ kDeskbar }, fEnv);
		ASSERT_TRUE(WaitUntil([&] {
			return Deskbar({ "--list" }).exitCode == 0;
		})) << fService->Err();
	}

	Result Deskbar(std::vector<std::string> args)
	{
		args.insert(args.begin(), kDeskbar);
		return test::Run(args, fEnv);
	}

	std::string Items() { return test::ListedNames(Deskbar({ "--list" }).out); }

	// Runs an installer, answering its alerts with choices.
	Result Installer(const std::string& path, const std::string& choices = "")
	{
		Environment env = fEnv;
		if (!choices.empty())
			env.Set("BALERT_CHOICES", choices);
		Result result = test::Run({ path }, env);
		EXPECT_EQ(result.exitCode, 0) << result.err;
		return result;
	}

	// A copy of the installer in a directory of its own, beside the
	// platform library and whatever add-on file the case calls for.
	std::string InstallerCopy(const TempDir& dir, const std::string& addOn)
	{
		fs::copy_file(kBin + "/QMApp", dir.Path() + "/QMApp");
		fs::copy_file(kBin + "/libbe.so", dir.Path() + "/libbe.so");
		if (!addOn.empty())
			fs::copy_file(addOn, dir.Path() + "/QMView");
		return dir.Path() + "/QMApp";
	}

	TempDir fRuntime, fConfig;
	Environment fEnv;
	std::unique_ptr<Background> fService;
};

int
Count(const std::string& text, const std::string& what)
{
	int count = 0;
	for (size_t at = text.find(what); at != std::string::npos;
		 at = text.find(what, at + 1))
		count++;
	return count;
}

} // namespace


TEST_F(DeskbarService, InstallerOutcomes)
{
	const std::string installer = kBin + "/QMApp";

	// Absent, found beside the executable, accepted: no alert at all.
	Result added = Installer(installer);
	EXPECT_EQ(added.err.find("[Error]"), std::string::npos) << added.err;
	EXPECT_EQ(Items(), kItem + "\n");
	// Without a display or a session bus, off screen.
	EXPECT_EQ(test::ListedPlacement(Deskbar({ "--list" }).out, kItem), "none");

	// Present, "Nothing": the question, and nothing changes.
	Result kept = Installer(installer, "1");
	EXPECT_EQ(Count(kept.err, kRemovalQuestion), 1) << kept.err;
	EXPECT_EQ(Count(kept.err, "[Error]"), 1);
	EXPECT_EQ(Items(), kItem + "\n");

	// Present, "Remove": the question only, and the item goes.
	Result removed = Installer(installer, "0");
	EXPECT_EQ(Count(removed.err, kRemovalQuestion), 1) << removed.err;
	EXPECT_EQ(Count(removed.err, "[Error]"), 1);
	EXPECT_EQ(Items(), "");

	// Without a choice, the question takes its last button, "Nothing".
	Installer(installer);
	Result defaulted = Installer(installer);
	EXPECT_NE(defaulted.err.find("-> Nothing"), std::string::npos)
		<< defaulted.err;
	EXPECT_EQ(Items(), kItem + "\n");
}


TEST_F(DeskbarService, InstallerLooksOnlyBesideItself)
{
	// No add-on beside the executable, though one is in the current
	// directory's way: the not-found alert, and nothing handed over.
	TempDir lonely;
	std::string installer = InstallerCopy(lonely, "");
	Result missing = Installer(installer);
	EXPECT_EQ(Count(missing.err, kNotFound), 1) << missing.err;
	EXPECT_EQ(Count(missing.err, "[Error]"), 1);
	EXPECT_EQ(Items(), "");

	// A file of that name that is no add-on: the refusal alert.
	TempDir bogus;
	std::string fake = bogus.Path() + "/fake";
	std::ofstream(fake) << "not an add-on\n";
	TempDir refusing;
	installer = InstallerCopy(refusing, fake);
	Result refused = Installer(installer);
	EXPECT_EQ(Count(refused.err, kRefused), 1) << refused.err;
	EXPECT_EQ(Count(refused.err, "[Error]"), 1);
	EXPECT_EQ(Items(), "");
	EXPECT_TRUE(fService->Running());
}


TEST_F(DeskbarService, LaunchesAlternate)
{
	const std::string installer = kBin + "/QMApp";
	for (int round = 0; round < 3; round++) {
		Result add = Installer(installer);
		EXPECT_EQ(Count(add.err, "[Error]"), 0) << add.err;
		EXPECT_EQ(Items(), kItem + "\n");
		Result remove = Installer(installer, "0");
		EXPECT_EQ(Count(remove.err, kRemovalQuestion), 1) << remove.err;
		EXPECT_EQ(Items(), "");
	}
}


TEST_F(DeskbarService, SecondServiceRefusedStaleSocketTakenOver)
{
	// It says so and ends with success: the first one does the job.
	Result second = Deskbar({});
	EXPECT_EQ(second.exitCode, 0);
	EXPECT_NE(second.err.find("already running"), std::string::npos)
		<< second.err;
	EXPECT_TRUE(fService->Running());

	// A service that dies leaves its socket behind; the next one takes over.
	fService->Stop(SIGKILL);
	EXPECT_TRUE(fs::exists(fRuntime.Path() + "/run/deskbar/socket"));
	EXPECT_NE(Deskbar({ "--list" }).exitCode, 0);
	StartService();
	EXPECT_EQ(Deskbar({ "--list" }).exitCode, 0);
}


// The service runs with glibc's per-thread heap caches off, so that a
// closed window's memory can go back: it starts itself again with them
// off, as the same process under its own name, keeping whatever else the
// user had told glibc. (glibc cuts the variable's value at each colon
// where the process sees it at start, hence a search of the whole.)
TEST_F(DeskbarService, RunsWithoutThreadHeapCaches)
{
	auto environment = [this] {
		return test::ReadFile(
			"/proc/" + std::to_string(fService->Pid()) + "/environ");
	};
	auto name = [this] {
		return test::ReadFile(
			"/proc/" + std::to_string(fService->Pid()) + "/comm");
	};
	EXPECT_NE(environment().find("glibc.malloc.tcache_count=0"),
		std::string::npos);
	EXPECT_EQ(name(), "deskbar\n");

	ASSERT_EQ(fService->Stop(), 0) << fService->Err();
	fEnv.Set("GLIBC_TUNABLES", "glibc.malloc.check=0");
	StartService();
	std::string restarted = environment();
	EXPECT_NE(restarted.find("glibc.malloc.tcache_count=0"), std::string::npos);
	EXPECT_NE(restarted.find("GLIBC_TUNABLES=glibc.malloc.check=0"),
		std::string::npos);
	EXPECT_EQ(name(), "deskbar\n");
}


TEST_F(DeskbarService, BadAddOnsGiveErrorsAndNoItem)
{
	// Not an add-on, no factory, a factory that returns nothing.
	TempDir dir;
	std::string text = dir.Path() + "/text";
	std::ofstream(text) << "plain text\n";
	for (const std::string& path :
		{ text, std::string(TEST_ADDON_DIR) + "/NoFactory",
			std::string(TEST_ADDON_DIR) + "/NullItem", dir.Path() + "/none" }) {
		SCOPED_TRACE(path);
		TempDir home;
		std::string installer = InstallerCopy(home, "");
		if (fs::exists(path))
			fs::copy_file(path, home.Path() + "/QMView");
		Result result = Installer(installer);
		EXPECT_EQ(Count(result.err, "[Error]"), 1) << result.err;
	}
	EXPECT_EQ(Items(), "");
	EXPECT_TRUE(fService->Running()) << fService->Err();
}


TEST_F(DeskbarService, SnapshotShowsTheMeter)
{
	Installer(kBin + "/QMApp");
	std::string png = fConfig.Path() + "/tray.png";
	Result snap = Deskbar({ "--snapshot", png });
	ASSERT_EQ(snap.exitCode, 0) << snap.err;
	std::ifstream file(png, std::ios::binary);
	char signature[8] = {};
	file.read(signature, 8);
	EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}


TEST_F(DeskbarService, ItemsComeBackAfterACrash)
{
	Installer(kBin + "/QMApp");
	// The installer only knows the meter, so the test item goes in through
	// the client as any program would add one.
	setenv("XDG_RUNTIME_DIR", (fRuntime.Path() + "/run").c_str(), 1);
	BEntry entry((std::string(TEST_ADDON_DIR) + "/TestItem").c_str());
	entry_ref ref;
	ASSERT_EQ(entry.GetRef(&ref), B_OK);
	ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
	ASSERT_EQ(Items(), kItem + "\nTest Item\n");

	// The test item bumped its count right after it joined; a few seconds
	// later the service dies without a chance to save.
	sleep(3);
	fService->Stop(SIGKILL);
	StartService();
	ASSERT_TRUE(WaitUntil([&] { return Items() == kItem + "\nTest Item\n"; }))
		<< Items() << fService->Err();

	// Back from its archive, the count went on from 1 to 2: a grey of 80.
	std::string png = fConfig.Path() + "/tray.png";
	Result snap = Deskbar({ "--snapshot", png });
	ASSERT_EQ(snap.exitCode, 0) << snap.err;
	Result grey = test::Run({ "/usr/bin/convert", png + "[6x6+11+0]", "-format",
								"%[fx:round(255*mean)]", "info:" },
		fEnv);
	EXPECT_EQ(grey.out, "80") << grey.err;
}


TEST_F(DeskbarService, CleanStopKeepsItemsAndDamagedFileIsSkipped)
{
	Installer(kBin + "/QMApp");
	// An item whose add-on file will be gone at the next start.
	TempDir doomed;
	std::string addOn = doomed.Path() + "/TestItem";
	fs::copy_file(std::string(TEST_ADDON_DIR) + "/TestItem", addOn);
	setenv("XDG_RUNTIME_DIR", (fRuntime.Path() + "/run").c_str(), 1);
	BEntry entry(addOn.c_str());
	entry_ref ref;
	ASSERT_EQ(entry.GetRef(&ref), B_OK);
	ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);

	EXPECT_EQ(Deskbar({ "--quit" }).exitCode, 0);
	EXPECT_EQ(fService->Stop(SIGTERM), 0);
	fs::remove(addOn);
	StartService();
	EXPECT_EQ(Items(), kItem + "\n");
	EXPECT_EQ(Count(fService->Err(), "skipped"), 1) << fService->Err();

	// SIGTERM saves too; then a damaged file is reported and set aside,
	// and the generation before it brings the items back.
	EXPECT_EQ(fService->Stop(SIGTERM), 0);
	std::ofstream(fConfig.Path() + "/deskbar/items", std::ios::trunc)
		<< "garbage";
	StartService();
	EXPECT_EQ(Items(), kItem + "\n");
	EXPECT_NE(fService->Err().find("damaged file is kept as"),
		std::string::npos)
		<< fService->Err();
}


namespace {

// Connects to the service as another user (nobody), keeping only the right
// to pass the directory's permissions, so that the service's own check of
// its peer is what is tested. Returns the number of reply bytes received.
int
ConnectAsNobody(const std::string& socketPath)
{
	pid_t child = fork();
	if (child == 0) {
		prctl(PR_SET_KEEPCAPS, 1);
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(100);
		struct __user_cap_header_struct header = { _LINUX_CAPABILITY_VERSION_3,
			0 };
		struct __user_cap_data_struct data[2] = {};
		data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
		if (syscall(SYS_capset, &header, data) != 0)
			_exit(101);
		int fd = socket(AF_UNIX, SOCK_STREAM, 0);
		struct sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		strncpy(address.sun_path, socketPath.c_str(),
			sizeof(address.sun_path) - 1);
		if (connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0)
			_exit(102);
		// Any bytes at all; a frame of a list request would do as well.
		const char request[] = "\x10\0\0\0hello, hello...";
		send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
		char reply[256];
		ssize_t got = recv(fd, reply, sizeof(reply), 0);
		_exit(got > 0 ? 1 : 0);
	}
	int status;
	waitpid(child, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace


TEST_F(DeskbarService, RefusesPeersOfAnotherUser)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to act as another user";
	int result = ConnectAsNobody(fRuntime.Path() + "/run/deskbar/socket");
	ASSERT_LT(result, 100) << "could not become another user: " << result;
	EXPECT_EQ(result, 0) << "the service answered another user";
	EXPECT_NE(fService->Err().find("refused"), std::string::npos);
	EXPECT_TRUE(fService->Running());
	EXPECT_EQ(Deskbar({ "--list" }).exitCode, 0);
}


TEST_F(DeskbarService, ClientWithoutAServiceFailsCleanly)
{
	fService->Stop(SIGTERM);
	setenv("XDG_RUNTIME_DIR", (fRuntime.Path() + "/run").c_str(), 1);
	BDeskbar deskbar;
	EXPECT_FALSE(deskbar.IsRunning());
	EXPECT_FALSE(deskbar.HasItem(kItem.c_str()));
	BEntry entry((kBin + "/QMView").c_str());
	entry_ref ref;
	ASSERT_EQ(entry.GetRef(&ref), B_OK);
	EXPECT_NE(deskbar.AddItem(&ref), B_OK);
	EXPECT_NE(deskbar.RemoveItem(kItem.c_str()), B_OK);

	// The installer then tells that the tray refused the meter.
	Result refused = Installer(kBin + "/QMApp");
	EXPECT_EQ(Count(refused.err, kRefused), 1) << refused.err;
}


TEST_F(DeskbarService, TrayShowsInATerminal)
{
	// A second service in a terminal of its own: util-linux's script gives
	// it one, and keeps what it draws.
	fService->Stop(SIGTERM);
	TempDir logDir;
	std::string log = logDir.Path() + "/typescript";
	Background terminal({ "/usr/bin/script", "-qfc", kDeskbar, log }, fEnv);
	ASSERT_TRUE(WaitUntil([&] { return Deskbar({ "--list" }).exitCode == 0; }));
	Installer(kBin + "/QMApp");
	auto shown = [&] {
		std::ifstream in(log, std::ios::binary);
		std::string text((std::istreambuf_iterator<char>(in)),
			std::istreambuf_iterator<char>());
		// The frame colour of the bar, as 24-bit colour cells.
		return text.find("\x1b[38;2;32;32;32m") != std::string::npos
			&& text.find("\xe2\x96\x80") != std::string::npos;
	};
	EXPECT_TRUE(WaitUntil(shown));
	Deskbar({ "--quit" });
	terminal.Stop(SIGTERM);
}


TEST_F(DeskbarService, ClientsOfAnotherDisplayAreToldNotServed)
{
	// This service has no display. Clients that have one, even one whose
	// server is not there, would see nothing of what it shows.
	struct Case {
		const char* display;
		const char* named;
	} cases[] = {
		{ ":57", "display :57" },
		{ "unix:57.0", "display :57" },
	};
	for (const Case& each : cases) {
		Environment env = fEnv;
		env.Set("DISPLAY", each.display);
		Result listed = test::Run({ kDeskbar, "--list" }, env);
		EXPECT_EQ(listed.exitCode, 3) << each.display;
		EXPECT_NE(listed.err.find(
					  "on no display, but this is " + std::string(each.named)),
			std::string::npos)
			<< listed.err;

		Result installed = test::Run({ kBin + "/QMApp" }, env);
		EXPECT_EQ(Count(installed.err, kRefused), 1) << installed.err;
		EXPECT_EQ(Items(), "") << "the meter joined a tray nobody sees";

		// Nor does a second start there take this one for its own.
		Result started = test::Run({ kDeskbar }, env);
		EXPECT_EQ(started.exitCode, 3) << started.err;
	}

	// The same display in another spelling is the same display; and a
	// service of any display can be stopped.
	Environment headless = fEnv;
	headless.Set("DISPLAY", ":57").Set("QM_DISPLAY", "headless");
	EXPECT_EQ(test::Run({ kDeskbar, "--list" }, headless).exitCode, 0);
	Environment other = fEnv;
	other.Set("DISPLAY", ":57");
	EXPECT_EQ(test::Run({ kDeskbar, "--quit" }, other).exitCode, 0);
	EXPECT_EQ(fService->Stop(SIGTERM), 0);
}
