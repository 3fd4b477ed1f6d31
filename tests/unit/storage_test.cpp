// Entries, directories and refs against a real directory tree of links,
// files and subdirectories; app_info of this very test program.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <AppDefs.h>
#include <Application.h>
#include <Directory.h>
#include <Entry.h>
#include <Path.h>
#include <Roster.h>

namespace fs = std::filesystem;

namespace {

// base/
//   file             a regular file
//   dir/inner        a directory with a file
//   link-to-file -> file
//   link-to-dir  -> dir
//   dangling     -> missing
//   loop         -> loop
class StorageTest : public testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/storage-test-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		// The canonical form, in case /tmp itself is a link.
		fBase = fs::canonical(pattern).string();
		std::ofstream(fBase + "/file") << "x";
		fs::create_directory(fBase + "/dir");
		std::ofstream(fBase + "/dir/inner") << "y";
		fs::create_symlink("file", fBase + "/link-to-file");
		fs::create_directory_symlink("dir", fBase + "/link-to-dir");
		fs::create_symlink("missing", fBase + "/dangling");
		fs::create_symlink("loop", fBase + "/loop");
	}

	void TearDown() override
	{
		std::error_code ignored;
		fs::remove_all(fBase, ignored);
	}

	std::string Path(const char* leaf) const { return fBase + "/" + leaf; }

	static std::string PathOf(const BEntry& entry)
	{
		BPath path;
		if (entry.GetPath(&path) != B_OK)
			return "<none>";
		return path.Path();
	}

	std::string fBase;
};


TEST_F(StorageTest, RefRoundTripsThroughEntry)
{
	BEntry entry(Path("file").c_str());
	ASSERT_EQ(entry.InitCheck(), B_OK);
	entry_ref ref;
	ASSERT_EQ(entry.GetRef(&ref), B_OK);

	struct stat st;
	ASSERT_EQ(stat(fBase.c_str(), &st), 0);
	EXPECT_EQ(ref.device, st.st_dev);
	EXPECT_EQ(ref.directory, st.st_ino);
	EXPECT_STREQ(ref.name, "file");

	BEntry again(&ref);
	ASSERT_EQ(again.InitCheck(), B_OK);
	EXPECT_EQ(PathOf(again), Path("file"));
	EXPECT_TRUE(again == entry);

	// Copies are deep and equal; a new name makes a different ref, which
	// still resolves (to an entry that does not exist).
	entry_ref copy = ref;
	entry_ref assigned;
	assigned = copy;
	EXPECT_TRUE(copy == ref && assigned == ref);
	ASSERT_EQ(copy.set_name("other"), B_OK);
	EXPECT_STREQ(ref.name, "file");
	EXPECT_TRUE(copy != ref);
	BEntry other(&copy);
	EXPECT_EQ(other.InitCheck(), B_OK);
	EXPECT_FALSE(other.Exists());
	EXPECT_EQ(PathOf(other), Path("other"));
}


TEST_F(StorageTest, RefDoesNotResolveWithoutItsDirectory)
{
	entry_ref numbersOnly(1, 2, "file");
	EXPECT_EQ(BEntry(&numbersOnly).InitCheck(), B_ENTRY_NOT_FOUND);

	// Another directory put at the same path is not the ref's directory.
	entry_ref ref;
	ASSERT_EQ(BEntry(Path("dir/inner").c_str()).GetRef(&ref), B_OK);
	fs::rename(Path("dir"), Path("moved"));
	fs::create_directory(Path("dir"));
	std::ofstream(Path("dir/inner")) << "z";
	EXPECT_EQ(BEntry(&ref).InitCheck(), B_ENTRY_NOT_FOUND);

	entry_ref badName(ref);
	ASSERT_EQ(badName.set_name("a/b"), B_OK);
	EXPECT_EQ(BEntry(&badName).InitCheck(), B_BAD_VALUE);
}


TEST_F(StorageTest, FindEntryTakesOnlyExactNamesInThisDirectory)
{
	BDirectory directory(fBase.c_str());
	ASSERT_EQ(directory.InitCheck(), B_OK);

	// Something the current directory has, so that a lookup that fell back
	// to it would be seen.
	fs::path previous = fs::current_path();
	fs::current_path(Path("dir"));

	struct Case {
		const char* name;
		status_t status;
	} cases[] = {
		{ "file", B_OK },
		{ "dir", B_OK },
		{ "File", B_ENTRY_NOT_FOUND },
		{ "file ", B_ENTRY_NOT_FOUND },
		{ "fil", B_ENTRY_NOT_FOUND },
		{ "inner", B_ENTRY_NOT_FOUND },
		{ "dir/inner", B_BAD_VALUE },
		{ "/file", B_BAD_VALUE },
		{ "..", B_BAD_VALUE },
		{ ".", B_BAD_VALUE },
		{ "", B_BAD_VALUE },
	};
	for (const Case& test : cases) {
		BEntry entry(Path("file").c_str());
		EXPECT_EQ(directory.FindEntry(test.name, &entry), test.status)
			<< "\"" << test.name << "\"";
		if (test.status == B_OK) {
			EXPECT_EQ(PathOf(entry), Path(test.name));
		} else {
			EXPECT_NE(entry.InitCheck(), B_OK) << test.name;
		}
	}
	EXPECT_EQ(directory.FindEntry(nullptr, nullptr), B_BAD_VALUE);
	BEntry unused;
	EXPECT_EQ(BDirectory().FindEntry("file", &unused), B_NO_INIT);
	fs::current_path(previous);
}


TEST_F(StorageTest, LinksAreFollowedOnlyWhenAsked)
{
	BDirectory directory(fBase.c_str());
	BEntry entry;

	ASSERT_EQ(directory.FindEntry("link-to-file", &entry, false), B_OK);
	EXPECT_TRUE(entry.IsSymLink());
	EXPECT_FALSE(entry.IsFile());
	EXPECT_EQ(PathOf(entry), Path("link-to-file"));

	ASSERT_EQ(directory.FindEntry("link-to-file", &entry, true), B_OK);
	EXPECT_TRUE(entry.IsFile());
	EXPECT_EQ(PathOf(entry), Path("file"));

	ASSERT_EQ(directory.FindEntry("link-to-dir", &entry, true), B_OK);
	EXPECT_TRUE(entry.IsDirectory());

	// A link to nothing is an entry of its own, but following it finds
	// nothing; a loop of links is not followed for ever.
	ASSERT_EQ(directory.FindEntry("dangling", &entry, false), B_OK);
	EXPECT_TRUE(entry.IsSymLink());
	EXPECT_TRUE(entry.Exists());
	EXPECT_EQ(directory.FindEntry("dangling", &entry, true), B_ENTRY_NOT_FOUND);
	EXPECT_NE(entry.InitCheck(), B_OK);
	EXPECT_EQ(BEntry(Path("dangling").c_str(), true).InitCheck(),
		B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BEntry(Path("loop").c_str(), true).InitCheck(), B_LINK_LIMIT);

	// A missing entry in an existing directory is a valid, absent entry;
	// in a missing directory there is no entry at all.
	BEntry missing(Path("missing").c_str(), true);
	EXPECT_EQ(missing.InitCheck(), B_OK);
	EXPECT_FALSE(missing.Exists());
	EXPECT_EQ(BEntry(Path("nowhere/missing").c_str()).InitCheck(),
		B_ENTRY_NOT_FOUND);
}


TEST_F(StorageTest, GetParentGivesTheHoldingDirectory)
{
	// Through a linked directory, without following the last component:
	// the parent is the real directory.
	BEntry inner(Path("link-to-dir/inner").c_str());
	ASSERT_EQ(inner.InitCheck(), B_OK);
	BDirectory parent;
	ASSERT_EQ(inner.GetParent(&parent), B_OK);
	BEntry found;
	ASSERT_EQ(parent.FindEntry("inner", &found), B_OK);
	EXPECT_TRUE(found == inner);
	EXPECT_EQ(PathOf(found), Path("dir/inner"));

	BEntry parentEntry;
	ASSERT_EQ(inner.GetParent(&parentEntry), B_OK);
	EXPECT_EQ(PathOf(parentEntry), Path("dir"));

	char name[B_FILE_NAME_LENGTH];
	ASSERT_EQ(inner.GetName(name), B_OK);
	EXPECT_STREQ(name, "inner");

	BEntry root("/");
	ASSERT_EQ(root.InitCheck(), B_OK);
	EXPECT_TRUE(root.IsDirectory());
	EXPECT_EQ(PathOf(root), "/");
	EXPECT_EQ(root.GetParent(&parent), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BEntry().GetParent(&parent), B_NO_INIT);
}


TEST(AppInfoTest, DescribesTheRunningExecutable)
{
	const char* signature = "application/x-vnd.qm-storage-test";
	BApplication application(signature);
	app_info info;
	ASSERT_EQ(application.GetAppInfo(&info), B_OK);

	char executable[PATH_MAX];
	ASSERT_NE(realpath("/proc/self/exe", executable), nullptr);
	BPath path(&info.ref);
	ASSERT_EQ(path.InitCheck(), B_OK);
	EXPECT_STREQ(path.Path(), executable);
	EXPECT_STREQ(info.signature, signature);
	EXPECT_EQ(info.team, getpid());
	// This program carries no resources, so it has no launch limit.
	EXPECT_EQ(info.flags, uint32(B_MULTIPLE_LAUNCH));

	// What the installer does with it: the directory of the executable
	// holds the executable under its own name.
	BEntry self(&info.ref, false);
	BDirectory directory;
	ASSERT_EQ(self.GetParent(&directory), B_OK);
	BEntry found;
	EXPECT_EQ(directory.FindEntry(path.Leaf(), &found, false), B_OK);
	EXPECT_TRUE(found == self);

	EXPECT_EQ(application.GetAppInfo(nullptr), B_BAD_VALUE);
}

} // namespace
