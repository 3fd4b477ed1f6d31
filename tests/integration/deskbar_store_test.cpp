// The tray host's items file on its own: what damage costs, which files it
// refuses, and what it leaves behind.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <View.h>

#include "ItemCheck.h"
#include "ItemStore.h"
#include "ProcessRunner.h"

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

namespace {

// Builds a stored item from a real view's archive. The flavour goes into the view colour and the
// time of adding, while name and path stay the same, so two flavours of one name stand for two
// generations of the same item: flavour 1 gives colour 1, 2, 3 and a time ending in 1, flavour 2
// gives 2, 4, 3 and a time ending in 2.
StoredItem
ViewItem(const char* name, int32 flavour)
{
	BView view(BRect(0, 0, 15, 15), name, B_FOLLOW_NONE, B_WILL_DRAW);
	view.SetViewColor(flavour, 2 * flavour, 3);
	StoredItem item;
	item.path = std::string("/opt/tray/") + name;
	view.Archive(&item.archive, true);
	item.added = 1700000000000000LL + flavour;
	return item;
}

// Paths of the files in the directory whose name contains ".damaged-". Directory order is
// unspecified, so callers check the size before they use the first element.
std::vector<std::string>
Aside(const std::string& directory)
{
	std::vector<std::string> found;
	for (const auto& entry : fs::directory_iterator(directory)) {
		if (entry.path().filename().string().find(".damaged-")
			!= std::string::npos)
			found.push_back(entry.path());
	}
	return found;
}

} // namespace


// Every truncation and every single-byte change of a real two-item file,
// with the generation before it as the backup: loading never fails, every
// rebuilt view is checked, at most the damaged entry is lost, and the
// damaged file is kept aside byte for byte.
TEST(ItemStore, DamageCostsAtMostTheDamagedEntry)
{
	TempDir source;
	std::string main, backup;
	{
		ItemStore store(source.Path());
		std::string error;
		ASSERT_EQ(store.Open(&error), B_OK) << error;
		ASSERT_EQ(
			store.Save({ ViewItem("Alpha", 1), ViewItem("Beta", 1) }, &error),
			B_OK)
			<< error;
		// The second save turns the first generation into items.bak, which gives the damage table
		// a main file and a backup that hold the same names with different contents.
		ASSERT_EQ(
			store.Save({ ViewItem("Alpha", 2), ViewItem("Beta", 2) }, &error),
			B_OK)
			<< error;
		main = ReadFile(store.Path());
		backup = ReadFile(source.Path() + "/items.bak");
	}
	// Equal bytes would mean that the backup is not the earlier generation, and the cases below
	// would prove nothing about falling back to it.
	ASSERT_NE(main, backup);

	std::vector<std::pair<std::string, std::string>> cases;
	// Starts at the empty file and stops one byte short of the whole, so the undamaged file is not
	// among the cases.
	for (size_t length = 0; length < main.size(); length++)
		cases.push_back(
			{ "cut at " + std::to_string(length), main.substr(0, length) });
	for (size_t at = 0; at < main.size(); at++) {
		// Lowest bit, highest bit and all bits: 0x41 becomes 0x40, 0xc1 and 0xbe. No mask is zero,
		// so each case differs from the saved file. With the cuts this makes four cases per byte
		// of the file.
		for (uint8 mask : { 0x01, 0x80, 0xff }) {
			std::string damaged = main;
			damaged[at] ^= mask;
			cases.push_back(
				{ "byte " + std::to_string(at) + " ^ " + std::to_string(mask),
					damaged });
		}
	}

	int lostMost = 0;
	for (const auto& [label, bytes] : cases) {
		SCOPED_TRACE(label);
		// A new directory for each case, so that a file set aside in one case is not counted in
		// the next.
		TempDir dir;
		WriteFile(dir.Path() + "/items", bytes);
		WriteFile(dir.Path() + "/items.bak", backup);
		ItemStore store(dir.Path());
		std::string error;
		ASSERT_EQ(store.Open(&error), B_OK) << error;
		std::vector<StoredItem> items;
		std::vector<std::string> problems;
		store.Load(&items, &problems);

		std::set<std::string> names;
		for (StoredItem& item : items) {
			std::string reason;
			// An entry may load and still not give a view; only a view that was rebuilt counts as
			// kept.
			BView* view = instantiate_item_view(&item.archive, &reason);
			if (view != NULL)
				names.insert(view->Name());
			delete view;
		}
		// The set holds a name once even if it was loaded twice, so a duplicate cannot hide a
		// loss: only Alpha present gives 2 - 1 - 0 = 1. A view whose name was changed by the
		// damage counts as lost too.
		int lost = 2 - (int)names.count("Alpha") - (int)names.count("Beta");
		EXPECT_LE(lost, 1) << ::testing::PrintToString(problems);
		lostMost = std::max(lostMost, lost);

		// Damage that shows is said, and the file is kept as it was.
		std::vector<std::string> aside = Aside(dir.Path());
		if (!problems.empty()) {
			ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(problems);
			EXPECT_EQ(ReadFile(aside[0]), bytes);
			// Saving writes a new items file in the same directory; the copy set aside has to come
			// through that unchanged.
			ASSERT_EQ(store.Save(items, &error), B_OK) << error;
			EXPECT_EQ(ReadFile(aside[0]), bytes);
		} else
			EXPECT_TRUE(aside.empty());
	}
	// The figure for the record.
	printf("damage table: %zu cases, at most %d entry lost per case\n",
		cases.size(), lostMost);
}


TEST(ItemStore, OneSizeLimitForSavingAndLoading)
{
	TempDir dir;
	ItemStore store(dir.Path());
	std::string error;
	ASSERT_EQ(store.Open(&error), B_OK) << error;

	StoredItem huge = ViewItem("Huge", 1);
	// The ballast alone is as large as a whole entry may be, so with the path and the view's own
	// fields the entry is over the limit. EncodeEntry answers that with an empty string.
	std::string ballast(ItemFile::kMaxEntrySize, 'b');
	huge.archive.AddData("ballast", B_RAW_TYPE, ballast.data(), ballast.size());
	EXPECT_TRUE(ItemFile::EncodeEntry(huge).empty());

	StoredItem large = ViewItem("Large", 1);
	// 4096 bytes below the limit leave room for the path and the other archive fields, so this
	// entry is large but still allowed.
	ballast.resize(ItemFile::kMaxEntrySize - 4096);
	large.archive.AddData("ballast", B_RAW_TYPE, ballast.data(),
		ballast.size());
	ASSERT_FALSE(ItemFile::EncodeEntry(large).empty());

	// The one over the limit is left out and named; the others are saved
	// and load again.
	EXPECT_EQ(store.Save({ ViewItem("Small", 1), huge, large }, &error),
		B_DEVICE_FULL);
	EXPECT_NE(error.find("\"Huge\""), std::string::npos) << error;

	std::vector<StoredItem> items;
	std::vector<std::string> problems;
	store.Load(&items, &problems);
	// The item was dropped while saving, so the file itself is whole and loading has nothing to
	// report.
	EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
	ASSERT_EQ(items.size(), 2u);
	EXPECT_EQ(items[0].Name(), "Small");
	EXPECT_EQ(items[1].Name(), "Large");
}


// Each entry is told what became of it: an item over the limit is written
// as it was saved before when there is such a version, else left out.
TEST(ItemStore, EachEntryIsToldWhatWasSaved)
{
	TempDir dir;
	ItemStore store(dir.Path());
	std::string error;
	ASSERT_EQ(store.Open(&error), B_OK) << error;

	StoredItem huge = ViewItem("Huge", 2);
	std::string ballast(ItemFile::kMaxEntrySize, 'b');
	huge.archive.AddData("ballast", B_RAW_TYPE, ballast.data(), ballast.size());
	StoredItem earlier = ViewItem("Huge", 1);
	StoredItem small = ViewItem("Small", 1);
	// A copy of the oversized item under another name. It is passed without an earlier version, so
	// the two differ in what the store can fall back to.
	StoredItem lost = huge;
	lost.archive.ReplaceString("_name", "Lost");

	using Saved = ItemStore::Saved;
	std::vector<Saved> saved;
	// Each element is an item and, optionally, its version from an earlier save. This form returns
	// B_OK even with an item left out, because the outcome is told per entry in the order given;
	// the form that takes plain items returns B_DEVICE_FULL for that.
	ASSERT_EQ(
		store.Save({ { &small }, { &huge, &earlier }, { &lost, nullptr } },
			&saved, &error),
		B_OK)
		<< error;
	EXPECT_EQ(saved,
		(std::vector<Saved>{ Saved::kAsGiven, Saved::kEarlier,
			Saved::kLeftOut }));

	std::vector<StoredItem> items;
	std::vector<std::string> problems;
	store.Load(&items, &problems);
	EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
	ASSERT_EQ(items.size(), 2u);
	EXPECT_EQ(items[0].Name(), "Small");
	EXPECT_EQ(items[1].Name(), "Huge");
	// Comparing the encoded bytes shows that flavour 1 was written, and not flavour 2 with its
	// ballast removed; the name alone would fit both.
	EXPECT_EQ(ItemFile::EncodeEntry(items[1]), ItemFile::EncodeEntry(earlier));
}


TEST(ItemStore, OlderFilesStillLoad)
{
	// One message with an "item" for each, as saved before entries had
	// frames of their own.
	TempDir dir;
	StoredItem item = ViewItem("Old", 1);
	BMessage list('dbIt'), entry;
	// The entry has only a path and an archive, with no time of adding, and must load without a
	// problem being reported.
	entry.AddString("path", item.path.c_str());
	entry.AddMessage("archive", &item.archive);
	list.AddMessage("item", &entry);
	std::string bytes(list.FlattenedSize(), '\0');
	ASSERT_EQ(list.Flatten(bytes.data(), bytes.size()), B_OK);
	WriteFile(dir.Path() + "/items", bytes);

	ItemStore store(dir.Path());
	std::string error;
	ASSERT_EQ(store.Open(&error), B_OK) << error;
	std::vector<StoredItem> items;
	std::vector<std::string> problems;
	store.Load(&items, &problems);
	EXPECT_TRUE(problems.empty());
	ASSERT_EQ(items.size(), 1u);
	EXPECT_EQ(items[0].Name(), "Old");
}


// Each case spoils one thing in an otherwise private directory, and Open must then fail with
// B_PERMISSION_DENIED and a message that says it refuses.
TEST(ItemStore, RefusesWhatOthersCanChange)
{
	struct Case {
		const char* label;
		bool needsRoot;
		std::function<void(const std::string& dir)> plant;
	};
	const Case cases[] = {
		{ "directory of another user", true,
			[](const std::string& dir) {
				ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
			} },
		{ "directory others can write", false,
			[](const std::string& dir) {
				// Set with chmod because the mode given to mkdir is cut down by the umask.
				ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
			} },
		{ "items file of another user", true,
			[](const std::string& dir) {
				WriteFile(dir + "/items", "planted");
				ASSERT_EQ(chown((dir + "/items").c_str(), 65534, 65534), 0);
			} },
		{ "items file others can write", false,
			[](const std::string& dir) {
				WriteFile(dir + "/items", "planted");
				ASSERT_EQ(chmod((dir + "/items").c_str(), 0666), 0);
			} },
	};
	for (const Case& each : cases) {
		SCOPED_TRACE(each.label);
		// Giving a file to another user takes root, so those cases are passed over in an ordinary
		// run.
		if (each.needsRoot && geteuid() != 0)
			continue;
		TempDir parent;
		std::string dir = parent.Path() + "/deskbar";
		ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
		each.plant(dir);
		ItemStore store(dir);
		std::string error;
		EXPECT_EQ(store.Open(&error), B_PERMISSION_DENIED);
		EXPECT_NE(error.find("refusing"), std::string::npos) << error;
	}
}


TEST(ItemStore, OneHolderAndNoLeftovers)
{
	TempDir dir;
	// A save killed half way goes; files named like it that are not one
	// (the user's own, another's, a link) stay, and so does the backup.
	struct Case {
		const char* name;
		fs::perms perms;
		bool removed;
	};
	const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
	// Only the first row meets all the conditions for removal: the prefix ".items.saving-", six
	// characters after it, and access for the owner alone. The second has five characters, the
	// third can be read by the group, and the others have a different prefix.
	const Case cases[] = {
		{ ".items.saving-Qx81zT", own, true },
		{ ".items.saving-Qx81z", own, false },
		{ ".items.saving-Rz92aU", own | fs::perms::group_read, false },
		{ "items.new-Qx81zT", own, false },
		{ "items.aB3dE9", own, false },
		{ "items.backup", own, false },
		{ "items.bak", own, false },
	};
	for (const Case& each : cases) {
		WriteFile(dir.Path() + "/" + each.name, "x");
		// Set explicitly, since the mode of a newly written file depends on the umask.
		fs::permissions(dir.Path() + "/" + each.name, each.perms);
	}
	fs::create_symlink(dir.Path() + "/items.bak",
		dir.Path() + "/.items.saving-Sy3lnk");

	ItemStore store(dir.Path());
	std::string error;
	ASSERT_EQ(store.Open(&error), B_OK) << error;
	for (const Case& each : cases) {
		EXPECT_EQ(fs::exists(dir.Path() + "/" + each.name), !each.removed)
			<< each.name;
	}
	// Looks at the link itself; fs::exists would follow it and answer for items.bak.
	EXPECT_TRUE(fs::is_symlink(dir.Path() + "/.items.saving-Sy3lnk"));

	// The first store is still open here, so a second one on the same directory must be turned
	// away.
	ItemStore second(dir.Path());
	EXPECT_EQ(second.Open(&error), B_BUSY);
	EXPECT_NE(error.find("already running"), std::string::npos) << error;
}


TEST(ItemStore, HomeFromThePasswordDatabase)
{
	// Copied into strings, because the pointers from getenv need not stay valid once the variables
	// are unset.
	std::string home = getenv("HOME") != NULL ? getenv("HOME") : "";
	std::string config = getenv("XDG_CONFIG_HOME") != NULL
		? getenv("XDG_CONFIG_HOME")
		: "";
	unsetenv("HOME");
	unsetenv("XDG_CONFIG_HOME");
	std::string error;
	std::string directory = ItemStore::DefaultDirectory(&error);
	// Put back before the first assertion: ASSERT_NE leaves the test on failure, and later tests
	// in this process would then run without HOME.
	if (!home.empty())
		setenv("HOME", home.c_str(), 1);
	if (!config.empty())
		setenv("XDG_CONFIG_HOME", config.c_str(), 1);

	struct passwd* entry = getpwuid(geteuid());
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(directory, std::string(entry->pw_dir) + "/.config/deskbar")
		<< error;
}
