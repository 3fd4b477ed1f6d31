// The tray host against what would cost a person their tray: damaged items
// files, add-ons that throw, crash or hang, slow or idle clients, files
// that others could change, a disk that fills up. Real processes on a
// private runtime and config directory, without a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>

#include "ProcessRunner.h"

namespace fs = std::filesystem;
using test::Background;
using test::Environment;
using test::ReadFile;
using test::Result;
using test::TempDir;
using test::WaitUntil;
using test::WriteFile;

namespace {

const std::string kBin = BUILD_BIN_DIR;
const std::string kDeskbar = kBin + "/deskbar";
const std::string kBad = std::string(TEST_ADDON_DIR) + "/bad/";
const std::string kMeter = "Quillmoss Dud2002";
// The damaged copies the store keeps.
const int ItemStore_kKeptDamaged = 3;


// A connection to the service that the test drives byte by byte.
int
Connect(const std::string& socketPath)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
	if (connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// A request as its frame on the wire: a 4-byte little-endian length, then
// the flattened message.
std::string
Frame(const BMessage& message)
{
	std::string bytes(4 + message.FlattenedSize(), '\0');
	uint32 length = bytes.size() - 4;
	for (int i = 0; i < 4; i++)
		bytes[i] = (char)((length >> (8 * i)) & 0xff);
	message.Flatten(bytes.data() + 4, bytes.size() - 4);
	return bytes;
}

class DeskbarResilience : public ::testing::Test {
protected:
	void SetUp() override
	{
		fs::create_directories(Runtime());
		fs::permissions(Runtime(), fs::perms::owner_all);
		fEnv.Set("XDG_RUNTIME_DIR", Runtime())
			.Set("XDG_CONFIG_HOME", fConfig.Path())
			.Set("BAD_ITEM_MARK", fScratch.Path() + "/reached");
		setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
		StartService();
	}

	std::string Runtime() const { return fRuntime.Path() + "/run"; }
	std::string Socket() const { return Runtime() + "/deskbar/socket"; }
	std::string ItemsFile() const { return fConfig.Path() + "/deskbar/items"; }

	void StartService()
	{
		fService = std::make_unique<Background>(
			std::vector<std::string>{ kDeskbar }, fEnv);
		ASSERT_TRUE(WaitUntil([&] {
			return Deskbar({ "--list" }).exitCode == 0;
		})) << fService->Err();
	}

	// Services started from now on wait out a stuck item for half a second
	// rather than the full grace; what the watchdog does at its end is the
	// same, only sooner.
	void ShortenQuitGrace() { fEnv.Set("QM_QUIT_GRACE_MS", "500"); }

	// A service on an empty config directory, the one before it gone.
	void FreshService()
	{
		fService->Stop(SIGTERM);
		fs::remove_all(fConfig.Path() + "/deskbar");
		StartService();
	}

	// A start that is expected to end by itself (the crash to come).
	void StartServiceThatCrashes()
	{
		fService = std::make_unique<Background>(
			std::vector<std::string>{ kDeskbar }, fEnv);
		ASSERT_TRUE(WaitUntil([&] { return !fService->Running(); },
			2 * test::kWatchdog))
			<< fService->Err();
	}

	Result Deskbar(std::vector<std::string> args)
	{
		args.insert(args.begin(), kDeskbar);
		return test::Run(args, fEnv);
	}

	// One line an item: its name, and for one that is not loaded why not.
	std::string Items()
	{
		std::string listing = Deskbar({ "--list" }).out;
		std::string items;
		for (size_t start = 0; start < listing.size();) {
			size_t end = listing.find('\n', start);
			if (end == std::string::npos)
				end = listing.size();
			std::string line = listing.substr(start, end - start);
			size_t tab = line.find('\t');
			std::string placement = tab == std::string::npos
				? std::string()
				: line.substr(tab + 1);
			items += line.substr(0, tab);
			if (placement == "quarantined" || placement == "held")
				items += "\t" + placement;
			items += "\n";
			start = end + 1;
		}
		return items;
	}

	void AddMeter()
	{
		Result added = test::Run({ kBin + "/QMApp" }, fEnv);
		ASSERT_EQ(added.exitCode, 0) << added.err;
		ASSERT_EQ(Items(), kMeter + "\n");
	}

	status_t AddItem(const std::string& path)
	{
		BEntry entry(path.c_str());
		entry_ref ref;
		if (entry.GetRef(&ref) != B_OK)
			return B_ENTRY_NOT_FOUND;
		return BDeskbar().AddItem(&ref);
	}

	// A copy of a bad add-on that the test may take away later.
	std::string BadCopy(const std::string& kind)
	{
		std::string copy = fScratch.Path() + "/" + kind;
		fs::copy_file(kBad + kind, copy, fs::copy_options::overwrite_existing);
		return copy;
	}

	TempDir fRuntime, fConfig, fScratch;
	Environment fEnv;
	std::unique_ptr<Background> fService;
};

} // namespace


TEST_F(DeskbarResilience, DamagedFilesCostAtMostTheDamagedEntry)
{
	AddMeter();
	ASSERT_EQ(AddItem(std::string(TEST_ADDON_DIR) + "/TestItem"), B_OK);
	ASSERT_EQ(fService->Stop(SIGTERM), 0);
	const std::string good = ReadFile(ItemsFile());
	size_t second = good.find("dbE1", good.find("dbE1") + 1);
	ASSERT_NE(second, std::string::npos);

	// Before entries had frames: one message, and in it an archive that a
	// single changed byte left without its name.
	BMessage legacy('dbIt'), meter, nameless;
	meter.AddString("path", (kBin + "/QMView").c_str());
	BMessage meterArchive;
	meterArchive.AddString("class", "QMView");
	meter.AddMessage("archive", &meterArchive);
	nameless.AddString("path",
		(std::string(TEST_ADDON_DIR) + "/TestItem").c_str());
	BMessage namelessArchive;
	namelessArchive.AddString("class", "TestItemView");
	namelessArchive.AddString("class", "BView");
	namelessArchive.AddString("_nbme", "Test Item");
	nameless.AddMessage("archive", &namelessArchive);
	legacy.AddMessage("item", &nameless);
	std::string legacyBytes(legacy.FlattenedSize(), '\0');
	legacy.Flatten(legacyBytes.data(), legacyBytes.size());

	auto flip = [&](size_t at) {
		std::string bytes = good;
		bytes[at] ^= 0x20;
		return bytes;
	};
	struct Case {
		std::string label;
		std::string bytes;
		int atLeast; // items that must come back
		bool aside;  // the damaged file is kept under a new name
	};
	const Case cases[] = {
		{ "header", flip(2), 2, true },
		{ "first entry's marker", flip(9), 1, true },
		{ "first entry's length", flip(13), 1, true },
		{ "first entry's checksum", flip(17), 1, true },
		{ "first entry's payload", flip(40), 1, true },
		{ "second entry's payload", flip(second + 60), 1, true },
		{ "the end", flip(good.size() - 2), 2, true },
		{ "cut in the second entry", good.substr(0, second + 30), 1, true },
		{ "cut after the first entry", good.substr(0, second), 1, true },
		{ "nameless archive", legacyBytes, 0, false },
	};
	for (const Case& each : cases) {
		SCOPED_TRACE(each.label);
		for (const auto& entry :
			fs::directory_iterator(fConfig.Path() + "/deskbar")) {
			if (entry.path().filename() != "lock")
				fs::remove(entry.path());
		}
		WriteFile(ItemsFile(), each.bytes);
		StartService();
		if (HasFatalFailure())
			return;
		std::string items = Items();
		int back = (items.find(kMeter + "\n") != std::string::npos)
			+ (items.find("Test Item\n") != std::string::npos);
		EXPECT_GE(back, each.atLeast) << fService->Err();
		std::string aside;
		for (const auto& entry :
			fs::directory_iterator(fConfig.Path() + "/deskbar")) {
			if (entry.path().string().find(".damaged-") != std::string::npos)
				aside = entry.path();
		}
		EXPECT_EQ(!aside.empty(), each.aside) << fService->Err();
		if (!aside.empty()) {
			EXPECT_NE(fService->Err().find("kept as " + aside),
				std::string::npos)
				<< fService->Err();
		}

		// A clean stop saves what came back and leaves the damaged copy be.
		EXPECT_EQ(fService->Stop(SIGTERM), 0);
		if (!aside.empty()) {
			EXPECT_EQ(ReadFile(aside), each.bytes);
		}
		StartService();
		EXPECT_EQ(Items(), items);
		EXPECT_EQ(fService->Err().find("damaged"), std::string::npos)
			<< fService->Err();
		fService->Stop(SIGTERM);
	}
}


TEST_F(DeskbarResilience, CrashesAndHangsAreBlamedOnTheItemAlone)
{
	// Each bad item beside the meter and an honest item added after it;
	// the start after the one it ends must leave out it alone.
	enum End { kCrashes, kFreezes };
	struct Case {
		const char* kind;
		bool beforeMeter; // saved, and so restored, before the meter
		End end;
		// Added again, it starts afresh: it crashed while its settings
		// were being restored.
		bool afresh;
	};
	const Case cases[] = {
		{ "CRASH_ON_RESTORE", false, kCrashes, true },
		// In the tray's thread, while the meter may be being restored.
		{ "CRASH_WHEN_RESTORED", true, kCrashes, false },
		// In a thread of its own, no hook of the tray under way.
		{ "THREAD_CRASH_WHEN_RESTORED", true, kCrashes, false },
		// Stuck in its hook: the tray freezes until the watchdog ends it.
		{ "HANG_WHEN_RESTORED", true, kFreezes, false },
	};
	const std::string testItem = std::string(TEST_ADDON_DIR) + "/TestItem";
	const std::string log = fScratch.Path() + "/log";
	const std::string tame = fScratch.Path() + "/tame";
	fEnv.Set("BAD_ITEM_LOG", log).Set("BAD_ITEM_TAME", tame);
	ShortenQuitGrace();
	for (const Case& each : cases) {
		SCOPED_TRACE(each.kind);
		fs::remove(tame);
		fs::remove(fScratch.Path() + "/reached");
		FreshService();
		std::string addOn = BadCopy(each.kind);
		if (each.beforeMeter) {
			ASSERT_EQ(AddItem(addOn), B_OK);
		}
		ASSERT_EQ(test::Run({ kBin + "/QMApp" }, fEnv).exitCode, 0);
		if (!each.beforeMeter) {
			ASSERT_EQ(AddItem(addOn), B_OK);
		}
		ASSERT_EQ(AddItem(testItem), B_OK);
		const std::string running = kMeter + "\nTest Item\n";
		ASSERT_EQ(fService->Stop(SIGTERM), 0);

		if (each.end == kCrashes)
			StartServiceThatCrashes();
		else {
			fService = std::make_unique<Background>(
				std::vector<std::string>{ kDeskbar }, fEnv);
			ASSERT_TRUE(WaitUntil([&] {
				return fs::exists(fScratch.Path() + "/reached");
			})) << fService->Err();
			// A stuck tray still lists its items with where they showed.
			Result listed = Deskbar({ "--list" });
			EXPECT_EQ(test::ListedPlacement(listed.out, "Bad Item"), "none")
				<< listed.out;
			EXPECT_EQ(Deskbar({ "--quit" }).exitCode, 0);
			EXPECT_TRUE(WaitUntil([&] { return !fService->Running(); },
				2 * test::kWatchdog))
				<< fService->Err();
			EXPECT_NE(fService->Err().find("stuck in their code"),
				std::string::npos)
				<< fService->Err();
		}
		if (HasFatalFailure())
			return;

		// The start after it leaves it out, says so and shows it; the
		// meter and the honest item are back. The one after stays up.
		StartService();
		EXPECT_EQ(Items(), running + "Bad Item\tquarantined\n")
			<< fService->Err();
		EXPECT_NE(fService->Err().find("quarantined \"Bad Item\""),
			std::string::npos)
			<< fService->Err();
		EXPECT_EQ(fService->Stop(SIGTERM), 0);
		StartService();
		EXPECT_EQ(Items(), running + "Bad Item\tquarantined\n");
		EXPECT_NE(ReadFile(ItemsFile()).find(addOn), std::string::npos);

		// Added again, with the settings it had unless those were what it
		// crashed on.
		WriteFile(tame, "");
		fs::remove(log);
		EXPECT_EQ(AddItem(addOn), B_OK);
		EXPECT_EQ(ReadFile(log), each.afresh ? "made\n" : "made\nrestored\n");
		EXPECT_EQ(Items(), running + "Bad Item\n");
		EXPECT_EQ(fService->Stop(SIGTERM), 0);
	}
}


TEST_F(DeskbarResilience, KillDuringAStartQuarantinesNothing)
{
	// A kill from outside (a user's, the OOM killer's, a power cut) at
	// each point of a start; an honest item whose restore takes its time
	// stands for the one under way.
	enum Point { kAtOnce, kWhileRestoring, kOnceUp };
	const std::string hold = fScratch.Path() + "/hold";
	fEnv.Set("BAD_ITEM_HOLD", hold);
	const std::string all = kMeter + "\nBad Item\nTest Item\n";
	// Ends after the restore count towards a search, so those, and a kill
	// at once that a busy machine may let land late, come fewer times in a
	// row than start one.
	struct Case {
		Point point;
		int times; // at that many starts in a row
	};
	for (const Case& each : { Case{ kAtOnce, 2 }, Case{ kWhileRestoring, 5 },
			 Case{ kOnceUp, 2 } }) {
		SCOPED_TRACE(each.point);
		FreshService();
		AddMeter();
		ASSERT_EQ(AddItem(BadCopy("HOLD_RESTORE")), B_OK);
		ASSERT_EQ(AddItem(std::string(TEST_ADDON_DIR) + "/TestItem"), B_OK);
		ASSERT_EQ(fService->Stop(SIGTERM), 0);

		for (int start = 0; start < each.times; start++) {
			fs::remove(fScratch.Path() + "/reached");
			if (each.point == kWhileRestoring)
				WriteFile(hold, "");
			fService = std::make_unique<Background>(
				std::vector<std::string>{ kDeskbar }, fEnv);
			if (each.point == kWhileRestoring) {
				ASSERT_TRUE(WaitUntil([&] {
					return fs::exists(fScratch.Path() + "/reached");
				})) << fService->Err();
			} else if (each.point == kOnceUp) {
				ASSERT_TRUE(WaitUntil(
					[&] { return Deskbar({ "--list" }).exitCode == 0; }));
			}
			fService->Stop(SIGKILL);
			fs::remove(hold);
		}

		// Nothing held back or quarantined: all back, and up.
		StartService();
		EXPECT_EQ(Items(), all) << fService->Err();
		EXPECT_EQ(fService->Err().find("quarantined"), std::string::npos)
			<< fService->Err();
		EXPECT_EQ(fService->Stop(SIGTERM), 0);
	}
}


TEST_F(DeskbarResilience, EndsThatPointAtNothingAreSearchedByElimination)
{
	// An item that gets the service killed soon after each start, leaving
	// no evidence; an honest item and the meter beside it.
	AddMeter();
	ASSERT_EQ(AddItem(std::string(TEST_ADDON_DIR) + "/TestItem"), B_OK);
	ASSERT_EQ(AddItem(BadCopy("KILLED_WHEN_RESTORED")), B_OK);
	ASSERT_EQ(fService->Stop(SIGTERM), 0);
	const std::string journal = fConfig.Path() + "/deskbar/journal";
	auto settle = [&] {
		EXPECT_TRUE(WaitUntil(
			[&] {
				return ReadFile(journal).find("settled") != std::string::npos;
			},
			6 * test::kWatchdog))
			<< fService->Err();
	};

	// An end or two is no reason to hold anything back; the third in a row
	// is.
	for (int end = 0; end < 3; end++) {
		StartServiceThatCrashes();
		EXPECT_EQ(fService->Err().find("holding back"), std::string::npos);
	}

	// The item that ends the service is held back from here on, so a
	// start settles in a fraction of the time without racing its end.
	fEnv.Set("QM_SETTLE_MS", "300");

	// The newest two first, never the meter: the start stays up.
	StartService();
	EXPECT_EQ(Items(), kMeter + "\nTest Item\theld\nBad Item\theld\n")
		<< fService->Err();
	EXPECT_NE(fService->Err().find("holding back \"Test Item\", \"Bad Item\""),
		std::string::npos)
		<< fService->Err();
	settle();
	EXPECT_EQ(fService->Stop(SIGTERM), 0);

	// Then half of those; the honest one is loaded again.
	StartService();
	EXPECT_EQ(Items(), kMeter + "\nTest Item\nBad Item\theld\n")
		<< fService->Err();
	settle();
	EXPECT_EQ(fService->Stop(SIGTERM), 0);

	// Found: quarantined, nothing else held back, and the start stays up.
	StartService();
	EXPECT_EQ(Items(), kMeter + "\nTest Item\nBad Item\tquarantined\n")
		<< fService->Err();
	EXPECT_EQ(fService->Stop(SIGTERM), 0);
}


TEST_F(DeskbarResilience, AddOnThatCrashesOnAddingCostsOnlyItself)
{
	for (const char* kind :
		{ "SEGV_FACTORY", "ABORT_FACTORY", "STATIC_CRASH" }) {
		SCOPED_TRACE(kind);
		FreshService();
		AddMeter();
		EXPECT_NE(AddItem(kBad + kind), B_OK);
		EXPECT_TRUE(WaitUntil([&] { return !fService->Running(); }));
		StartService();
		EXPECT_EQ(Items(), kMeter + "\n") << fService->Err();
		fService->Stop(SIGTERM);
	}
}


TEST_F(DeskbarResilience, BadAddOnsAreRefusedAndTheServiceGoesOn)
{
	// A copy of the platform library named like an add-on would take over
	// the service's own messenger if it were ever loaded.
	std::string library = fScratch.Path() + "/QMView";
	fs::copy_file(kBin + "/libbe.so", library);

	AddMeter();
	for (const std::string& path :
		{ kBad + "THROWING_FACTORY", kBad + "DATA_SYMBOL", kBad + "LONG_NAME",
			kBad + "THROWING_ATTACH", library }) {
		SCOPED_TRACE(path);
		EXPECT_NE(AddItem(path), B_OK);
		EXPECT_TRUE(fService->Running()) << fService->Err();
	}
	EXPECT_EQ(Items(), kMeter + "\n");

	// An item whose hook throws stays, and so does the service.
	EXPECT_EQ(AddItem(kBad + "THROWING_HOOK"), B_OK);
	EXPECT_TRUE(WaitUntil([&] {
		return fService->Err().find("\"Bad Item\" threw") != std::string::npos;
	})) << fService->Err();
	EXPECT_EQ(Items(), kMeter + "\nBad Item\n");

	EXPECT_EQ(Deskbar({ "--quit" }).exitCode, 0);
	EXPECT_TRUE(WaitUntil([&] { return !fService->Running(); }))
		<< fService->Err();
}


TEST_F(DeskbarResilience, QuitWorksWhateverAnItemDoes)
{
	ShortenQuitGrace();
	ASSERT_EQ(fService->Stop(SIGTERM), 0);
	for (const char* kind : { "HANG_FACTORY", "HANG_HOOK" }) {
		for (bool bySignal : { false, true }) {
			SCOPED_TRACE(
				std::string(kind) + (bySignal ? " SIGTERM" : " --quit"));
			fs::remove(fScratch.Path() + "/reached");
			if (!fService->Running())
				StartService();
			if (Items().empty())
				AddMeter();
			std::string addOn = BadCopy(kind);

			// Asked for without waiting for the answer, which may never come.
			BMessage add('dAdd');
			add.AddString("path", addOn.c_str());
			int fd = Connect(Socket());
			ASSERT_GE(fd, 0);
			std::string frame = Frame(add);
			ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
				(ssize_t)frame.size());
			ASSERT_TRUE(WaitUntil(
				[&] { return fs::exists(fScratch.Path() + "/reached"); }));

			if (bySignal)
				kill(fService->Pid(), SIGTERM);
			else
				EXPECT_EQ(Deskbar({ "--quit" }).exitCode, 0);
			EXPECT_TRUE(WaitUntil([&] { return !fService->Running(); },
				2 * test::kWatchdog))
				<< fService->Err();
			EXPECT_EQ(fService->Stop(SIGKILL), 0) << fService->Err();
			close(fd);

			// What was saved is there for the next start; an item stuck in
			// its hook is remembered, and not loaded again.
			fs::remove(addOn);
			StartService();
			bool hook = std::string(kind) == "HANG_HOOK";
			EXPECT_EQ(Items(),
				kMeter + "\n" + (hook ? "Bad Item\tquarantined\n" : ""))
				<< fService->Err();
		}
	}
}


TEST_F(DeskbarResilience, SlowIdleAndDeafClientsDoNotHoldUpOthers)
{
	AddMeter();
	BMessage list('dLst');
	std::string frame = Frame(list);

	// Twenty processes that each send a byte at a time, slowly.
	std::vector<pid_t> slow;
	for (int i = 0; i < 20; i++) {
		pid_t child = fork();
		if (child == 0) {
			int fd = Connect(Socket());
			for (size_t at = 0; fd >= 0 && at < frame.size(); at++) {
				if (send(fd, frame.data() + at, 1, MSG_NOSIGNAL) != 1)
					break;
				usleep(300000);
			}
			_exit(0);
		}
		slow.push_back(child);
	}
	// Idle connections, more than one peer may have, and a process that
	// asks and never reads.
	std::vector<int> idle;
	for (int i = 0; i < 16; i++)
		idle.push_back(Connect(Socket()));
	pid_t deaf = fork();
	if (deaf == 0) {
		int fd = Connect(Socket());
		BMessage snapshot('dSnp');
		std::string asked = Frame(snapshot);
		send(fd, asked.data(), asked.size(), MSG_NOSIGNAL);
		pause();
		_exit(0);
	}
	slow.push_back(deaf);

	for (int round = 0; round < 3; round++) {
		Result listed = Deskbar({ "--list" });
		EXPECT_EQ(listed.exitCode, 0) << listed.err;
		EXPECT_EQ(test::ListedNames(listed.out), kMeter + "\n");
	}

	for (pid_t child : slow) {
		kill(child, SIGKILL);
		waitpid(child, NULL, 0);
	}
	for (int fd : idle)
		close(fd);
	EXPECT_TRUE(fService->Running());
}


TEST_F(DeskbarResilience, FilesOthersCouldChangeAreRefused)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to plant another user's directory";
	fService->Stop(SIGTERM);
	// Planted before the user's first start.
	fs::remove_all(fConfig.Path() + "/deskbar");
	fs::create_directory(fConfig.Path() + "/deskbar");
	ASSERT_EQ(chown((fConfig.Path() + "/deskbar").c_str(), 65534, 65534), 0);
	Result refused = Deskbar({});
	EXPECT_EQ(refused.exitCode, 1);
	EXPECT_NE(refused.err.find("belongs to uid 65534"), std::string::npos)
		<< refused.err;
}


TEST_F(DeskbarResilience, ItemsFileThatIsNoRegularFileIsSetAside)
{
	for (bool fifo : { true, false }) {
		SCOPED_TRACE(fifo ? "FIFO" : "symbolic link");
		fService->Stop(SIGTERM);
		fs::remove(ItemsFile());
		if (fifo)
			ASSERT_EQ(mkfifo(ItemsFile().c_str(), 0600), 0);
		else
			fs::create_symlink(fScratch.Path() + "/elsewhere", ItemsFile());
		StartService();
		EXPECT_NE(
			fService->Err().find(fifo ? "not a regular file" : "symbolic link"),
			std::string::npos)
			<< fService->Err();
		EXPECT_NE(fService->Err().find("kept as"), std::string::npos);
		EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ItemsFile())));
	}
}


TEST_F(DeskbarResilience, SaveThatFailsIsTriedAgainUntilItWorks)
{
	// No file may grow past a few hundred bytes: room for an empty list and
	// a line on stderr, not for an item. The disk is as good as full.
	fService->Stop(SIGTERM);
	fs::remove_all(fConfig.Path() + "/deskbar");
	fService = std::make_unique<Background>(
		std::vector<std::string>{ "/usr/bin/prlimit", "--fsize=300:unlimited",
			kDeskbar },
		fEnv);
	ASSERT_TRUE(WaitUntil([&] { return Deskbar({ "--list" }).exitCode == 0; }))
		<< fService->Err();
	AddMeter();
	EXPECT_TRUE(WaitUntil([&] {
		return fService->Err().find("File too large") != std::string::npos;
	})) << fService->Err();
	EXPECT_EQ(ReadFile(ItemsFile()).find("QMView"), std::string::npos);

	// Space comes back; nothing else happens, and the change is saved.
	Result freed = test::Run({ "/usr/bin/prlimit", "--pid",
								 std::to_string(fService->Pid()),
								 "--fsize=unlimited:unlimited" },
		fEnv);
	ASSERT_EQ(freed.exitCode, 0) << freed.err;
	EXPECT_TRUE(WaitUntil(
		[&] {
			return ReadFile(ItemsFile()).find("QMView") != std::string::npos;
		},
		2 * test::kWatchdog))
		<< fService->Err();
	fService->Stop(SIGKILL);
	StartService();
	EXPECT_EQ(Items(), kMeter + "\n");
}


TEST_F(DeskbarResilience, TheStoreAndTheSocketAtTheirEdges)
{
	const std::string dir = fConfig.Path() + "/deskbar";
	auto count = [](const std::string& text, const std::string& what) {
		size_t found = 0;
		for (size_t at = text.find(what); at != std::string::npos;
			 at = text.find(what, at + 1))
			found++;
		return found;
	};
	auto damagedCopies = [&] {
		std::vector<std::string> names;
		for (const auto& entry : fs::directory_iterator(dir)) {
			std::string name = entry.path().filename();
			if (name.rfind("items.damaged-", 0) == 0)
				names.push_back(entry.path());
		}
		return names;
	};
	// A private mount namespace where the config directory is read-only:
	// a read-only home, a live session.
	bool canMount = geteuid() == 0
		&& test::Run({ "/usr/bin/unshare", "-m", "true" }, fEnv).exitCode == 0;

	struct Case {
		const char* label;
		// With the service stopped and the meter saved.
		std::function<void()> before;
		std::vector<std::string> command;
		std::function<void()> check;
	};
	std::string saved;
	const Case cases[] = {
		{ "a read-only config directory",
			[&] { saved = ReadFile(ItemsFile()); },
			{ "/usr/bin/unshare", "-m", "/bin/sh", "-c",
				"mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro "
				"\"$0\" && exec \"$1\"",
				dir, kDeskbar },
			[&] {
				EXPECT_EQ(Items(), kMeter + "\n") << fService->Err();
				EXPECT_EQ(AddItem(std::string(TEST_ADDON_DIR) + "/TestItem"),
					B_OK);
				EXPECT_EQ(Items(), kMeter + "\nTest Item\n");
				EXPECT_EQ(fService->Stop(SIGTERM), 0);
				EXPECT_EQ(count(fService->Err(), "will not be saved"), 1u)
					<< fService->Err();
				EXPECT_EQ(ReadFile(ItemsFile()), saved);
			} },
		{ "files of the user's own beside the items",
			[&] {
				for (const char* name :
					{ "items.backup", "items.202612", "items.new-Qx81zT" })
					WriteFile(dir + "/" + name, "mine");
				// What a save killed half way leaves.
				WriteFile(dir + "/.items.saving-Ab12Cd", "");
				fs::permissions(dir + "/.items.saving-Ab12Cd",
					fs::perms::owner_read | fs::perms::owner_write);
			},
			{ kDeskbar },
			[&] {
				for (const char* name :
					{ "items.backup", "items.202612", "items.new-Qx81zT" })
					EXPECT_EQ(ReadFile(dir + "/" + name), "mine") << name;
				EXPECT_FALSE(fs::exists(dir + "/.items.saving-Ab12Cd"));
				EXPECT_EQ(Items(), kMeter + "\n");
			} },
		{ "the runtime directory taken away", [] {}, { kDeskbar },
			[&] {
				// The socket alone, then the whole directory, as a cleaner
				// would: taken out of the way at once, so that the service
				// making them again never races the removal.
				fs::remove(Socket());
				EXPECT_TRUE(WaitUntil([&] {
					return Deskbar({ "--list" }).exitCode == 0;
				})) << fService->Err();
				fs::rename(Runtime() + "/deskbar", Runtime() + "/gone");
				fs::remove_all(Runtime() + "/gone");
				EXPECT_TRUE(WaitUntil([&] {
					return Deskbar({ "--list" }).exitCode == 0;
				})) << fService->Err();
				EXPECT_EQ(Items(), kMeter + "\n");
				Result second = Deskbar({});
				EXPECT_EQ(second.exitCode, 0);
				EXPECT_NE(second.err.find("already running"), std::string::npos)
					<< second.err;

				// The session's own runtime directory gone: saved, and quit.
				fs::rename(Runtime(), Runtime() + ".gone");
				fs::remove_all(Runtime() + ".gone");
				EXPECT_TRUE(WaitUntil([&] { return !fService->Running(); }))
					<< fService->Err();
				EXPECT_EQ(fService->Stop(SIGTERM), 0) << fService->Err();
				fs::create_directories(Runtime());
				fs::permissions(Runtime(), fs::perms::owner_all);
			} },
		{ "the same damaged file before every start", [] {}, { kDeskbar },
			[&] {
				for (int start = 0; start < 6; start++) {
					EXPECT_EQ(fService->Stop(SIGTERM), 0);
					WriteFile(ItemsFile(), "damaged beyond reading");
					StartService();
					if (HasFatalFailure())
						return;
				}
				std::vector<std::string> copies = damagedCopies();
				EXPECT_EQ(copies.size(), (size_t)ItemStore_kKeptDamaged);
				// The newest among them.
				std::string err = fService->Err();
				size_t kept = err.rfind("kept as ");
				ASSERT_NE(kept, std::string::npos) << err;
				std::string newest = err.substr(kept + 8,
					err.find('\n', kept) - kept - 8);
				EXPECT_NE(std::find(copies.begin(), copies.end(), newest),
					copies.end())
					<< newest;
			} },
		{ "a legacy file with an entry of the wrong type",
			[&] {
				BMessage legacy('dbIt');
				legacy.AddString("item", "not an item");
				std::string bytes(legacy.FlattenedSize(), '\0');
				legacy.Flatten(bytes.data(), bytes.size());
				WriteFile(ItemsFile(), bytes);
			},
			{ kDeskbar },
			[&] {
				EXPECT_NE(
					fService->Err().find("item 0 is not an item, skipped"),
					std::string::npos)
					<< fService->Err();
			} },
	};
	for (const Case& each : cases) {
		SCOPED_TRACE(each.label);
		if (each.command[0] == "/usr/bin/unshare" && !canMount)
			continue;
		FreshService();
		AddMeter();
		ASSERT_EQ(fService->Stop(SIGTERM), 0);
		each.before();
		fService = std::make_unique<Background>(each.command, fEnv);
		ASSERT_TRUE(WaitUntil([&] {
			return Deskbar({ "--list" }).exitCode == 0;
		})) << fService->Err();
		each.check();
		if (HasFatalFailure())
			return;
		if (fService->Running()) {
			EXPECT_EQ(fService->Stop(SIGTERM), 0);
		}
		StartService();
	}
}


TEST_F(DeskbarResilience, ItemsThatCannotBeSavedDoNotStopTheOthers)
{
	struct Case {
		const char* kind;
		bool comesBack; // with the archive it had before it grew too big
	};
	for (const Case& each :
		{ Case{ "HUGE_ARCHIVE", true }, Case{ "UNARCHIVABLE", false } }) {
		SCOPED_TRACE(each.kind);
		FreshService();
		AddMeter();
		ASSERT_EQ(AddItem(kBad + each.kind), B_OK);
		ASSERT_EQ(AddItem(std::string(TEST_ADDON_DIR) + "/TestItem"), B_OK);
		EXPECT_TRUE(WaitUntil([&] {
			return fService->Err().find("cannot archive \"Bad Item\"")
				!= std::string::npos;
		})) << fService->Err();

		EXPECT_EQ(fService->Stop(SIGTERM), 0);
		StartService();
		EXPECT_EQ(Items(),
			kMeter + (each.comesBack ? "\nBad Item" : "") + "\nTest Item\n")
			<< fService->Err();
		fService->Stop(SIGTERM);
	}
}


TEST_F(DeskbarResilience, ItemWithAMissingAddOnComesBackWithIt)
{
	AddMeter();
	std::string addOn = fScratch.Path() + "/TestItem";
	fs::copy_file(std::string(TEST_ADDON_DIR) + "/TestItem", addOn);
	ASSERT_EQ(AddItem(addOn), B_OK);
	EXPECT_EQ(fService->Stop(SIGTERM), 0);

	// Gone for one start, which saves without it...
	fs::rename(addOn, addOn + ".away");
	StartService();
	EXPECT_EQ(Items(), kMeter + "\n");
	EXPECT_EQ(fService->Stop(SIGTERM), 0);

	// ...and back at the next.
	fs::rename(addOn + ".away", addOn);
	StartService();
	EXPECT_EQ(Items(), kMeter + "\nTest Item\n") << fService->Err();
}


TEST_F(DeskbarResilience, ClientGivesUpOnAServiceThatTakesNoConnection)
{
	// Something that listens where the service would, with a queue of one
	// that one connection fills, and never accepts.
	fService->Stop(SIGTERM);
	int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, Socket().c_str(), sizeof(address.sun_path) - 1);
	unlink(Socket().c_str());
	ASSERT_EQ(bind(listener, (struct sockaddr*)&address, sizeof(address)), 0);
	ASSERT_EQ(listen(listener, 0), 0);
	int queued = Connect(Socket());
	ASSERT_GE(queued, 0);

	Result listed = Deskbar({ "--list" });
	EXPECT_EQ(listed.exitCode, 1);
	EXPECT_NE(listed.err.find("did not take the connection"), std::string::npos)
		<< listed.err;

	// The installer ends too, telling that the tray refused the meter.
	Result installer = test::Run({ kBin + "/QMApp" }, fEnv);
	EXPECT_EQ(installer.exitCode, 0);
	EXPECT_NE(installer.err.find("Can't create deskbar replicant"),
		std::string::npos)
		<< installer.err;
	close(queued);
	close(listener);
}
