// A tray item's own icon theme: for each size, a PNG that holds exactly
// the pixmap of that size; a new name for each change with the one before
// kept and older ones gone; a theme time that moves with every change; the
// whole of it private to the user, gone with the theme, and what dead
// processes left removed by the next one. Once hosts read it, only the
// sizes they read are written, the others finding the largest of those;
// a read at a size not written asks for every size again; while no host
// reads, one size is written.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ItemIconTheme.h"
#include "ItemPixmap.h"
#include "ProcessRunner.h"

using BPrivate::ItemIconTheme;
using BPrivate::ItemPixmap;
using BPrivate::PixelArea;

namespace {

constexpr int32_t kWidth = 9;
constexpr int32_t kHeight = 16;
const int32_t kSizes[] = { 16, 20, 22, 24, 28, 32, 40, 44, 48, 64 };


// The bar as drawn at `scale`: a frame, and a used part from `top` down.
std::vector<uint32_t>
Bar(int32_t top, int32_t scale = 1)
{
	std::vector<uint32_t> pixels;
	for (int32_t y = 0; y < kHeight * scale; y++) {
		for (int32_t x = 0; x < kWidth * scale; x++) {
			int32_t ux = x / scale, uy = y / scale;
			bool frame = ux == 0 || ux == kWidth - 1 || uy == 0
				|| uy == kHeight - 1;
			pixels.push_back(frame ? 0x202020
					: uy >= top    ? 0x6eb4ff
								   : 0x202040);
		}
	}
	return pixels;
}


// The PNG's pixels as A, R, G, B bytes, as a pixmap holds them.
bool
ReadPng(const std::string& path, int32_t side, std::vector<uint8_t>* argb)
{
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return false;
	image.format = PNG_FORMAT_ARGB;
	if ((int32_t)image.width != side || (int32_t)image.height != side) {
		png_image_free(&image);
		return false;
	}
	argb->resize(PNG_IMAGE_SIZE(image));
	return png_image_finish_read(&image, nullptr, argb->data(), 0, nullptr)
		!= 0;
}


std::string
IconPath(const ItemIconTheme& theme, int32_t size)
{
	std::string side = std::to_string(size);
	return theme.Path() + "/hicolor/" + side + "x" + side + "/apps/"
		+ theme.Name() + ".png";
}


ino_t
Inode(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}


// What a host reading the theme at `size` finds: the side of the picture
// there, which must be the bar `top` as laid out for that side.
int32_t
ReadAsHost(const ItemIconTheme& theme, int32_t size, int32_t top)
{
	for (int32_t side : kSizes) {
		std::vector<uint8_t> read;
		if (!ReadPng(IconPath(theme, size), side, &read))
			continue;
		ItemPixmap expected;
		expected.LayOut(side, kWidth, kHeight, 1);
		std::vector<uint32_t> bar = Bar(top);
		expected.Convert(bar.data(), kWidth, { 0, 0, kWidth, kHeight });
		bool same = std::equal(read.begin(), read.end(),
			expected.Bytes().begin(), expected.Bytes().end());
		return same ? side : -side;
	}
	return 0;
}


time_t
ThemeTime(const ItemIconTheme& theme)
{
	struct stat st;
	if (stat((theme.Path() + "/hicolor").c_str(), &st) != 0)
		return -1;
	return st.st_mtime;
}

} // namespace


TEST(ItemIconTheme, HoldsTheItemExactlyAtEachSizeInADirectoryOfItsOwn)
{
	for (int32_t scale : { 1, 2 }) {
		SCOPED_TRACE("drawn at " + std::to_string(scale));
		test::TempDir dir;
		ItemIconTheme theme;
		std::string error;
		ASSERT_TRUE(theme.Open(dir.Path(), 7, &error)) << error;
		theme.LayOut(kWidth, kHeight, scale);
		std::vector<uint32_t> bar = Bar(5, scale);
		ASSERT_TRUE(theme.Write(bar.data(), kWidth * scale,
			{ 0, 0, kWidth * scale, kHeight * scale }));
		ASSERT_FALSE(theme.Name().empty());

		std::ifstream file(theme.Path() + "/hicolor/index.theme");
		std::stringstream index;
		index << file.rdbuf();
		for (int32_t size : kSizes) {
			SCOPED_TRACE(size);
			std::string side = std::to_string(size);
			std::string directory = side + "x" + side + "/apps";
			EXPECT_NE(index.str().find(
						  "[" + directory + "]\nSize=" + side + "\nType=Fixed"),
				std::string::npos);
			ItemPixmap expected;
			expected.LayOut(size, kWidth, kHeight, scale);
			expected.Convert(bar.data(), kWidth * scale,
				{ 0, 0, kWidth * scale, kHeight * scale });
			std::vector<uint8_t> read;
			ASSERT_TRUE(ReadPng(IconPath(theme, size), size, &read));
			EXPECT_TRUE(std::equal(read.begin(), read.end(),
				expected.Bytes().begin(), expected.Bytes().end()));
		}

		// Nobody else may read, write or even pass into any of it, and
		// its links lead nowhere outside it.
		std::string inside = std::filesystem::canonical(theme.Path());
		for (const auto& entry :
			std::filesystem::recursive_directory_iterator(theme.Path())) {
			struct stat st;
			ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
			EXPECT_EQ(st.st_uid, getuid()) << entry.path();
			if (S_ISLNK(st.st_mode)) {
				std::string target = std::filesystem::canonical(entry.path());
				EXPECT_EQ(target.rfind(inside + "/", 0), 0u) << target;
			} else {
				EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
			}
		}
	}
}


TEST(ItemIconTheme, ANewNameAndThemeTimeForEachChangeAndOnlyThePreviousKept)
{
	test::TempDir dir;
	ItemIconTheme theme;
	std::string error;
	ASSERT_TRUE(theme.Open(dir.Path(), 1, &error)) << error;
	theme.LayOut(kWidth, kHeight, 1);
	std::vector<std::string> names;
	std::vector<time_t> times;
	PixelArea changed = { 0, 0, kWidth, kHeight };
	const int32_t tops[] = { 3, 8, 12, 5 };
	for (int32_t top : tops) {
		std::vector<uint32_t> bar = Bar(top);
		ASSERT_TRUE(theme.Write(bar.data(), kWidth, changed));
		// After the first, only the part that changes is handed over, as
		// a tick does.
		changed = { 1, 1, kWidth - 1, kHeight - 1 };
		names.push_back(theme.Name());
		times.push_back(ThemeTime(theme));
	}
	for (size_t i = 1; i < names.size(); i++) {
		EXPECT_NE(names[i - 1], names[i]);
		EXPECT_NE(times[i - 1], times[i]);
	}

	for (int32_t size : kSizes) {
		std::string side = std::to_string(size);
		std::string apps = theme.Path() + "/hicolor/" + side + "x" + side
			+ "/apps/";
		EXPECT_FALSE(std::filesystem::exists(apps + names[0] + ".png"));
		EXPECT_FALSE(std::filesystem::exists(apps + names[1] + ".png"));
		// The current name holds the last picture, and the previous one,
		// for a host that asks late, still its own.
		for (size_t kept : { 2, 3 }) {
			std::vector<uint8_t> read;
			ASSERT_TRUE(ReadPng(apps + names[kept] + ".png", size, &read));
			ItemPixmap expected;
			expected.LayOut(size, kWidth, kHeight, 1);
			std::vector<uint32_t> bar = Bar(tops[kept]);
			expected.Convert(bar.data(), kWidth, { 0, 0, kWidth, kHeight });
			EXPECT_TRUE(std::equal(read.begin(), read.end(),
				expected.Bytes().begin(), expected.Bytes().end()))
				<< names[kept] << " at " << size;
		}
		// Nothing half written is left beside the icons.
		int files = 0;
		for (const auto& entry : std::filesystem::directory_iterator(apps)) {
			(void)entry;
			files++;
		}
		EXPECT_EQ(files, 2) << apps;
	}
}


TEST(ItemIconTheme, LeavesNothingBehindAndClearsWhatDeadProcessesLeft)
{
	test::TempDir dir;
	std::string themes = dir.Path() + "/deskbar-icons";
	ASSERT_EQ(mkdir(themes.c_str(), 0700), 0);
	// A process that has ended, one that is alive, and what is not a
	// theme of ours at all.
	pid_t child = fork();
	if (child == 0)
		_exit(0);
	ASSERT_GT(child, 0);
	waitpid(child, nullptr, 0);
	std::string dead = themes + "/" + std::to_string(child) + "-1";
	std::string alive = themes + "/" + std::to_string(getppid()) + "-1";
	std::string other = themes + "/notes";
	for (const std::string& path : { dead, alive, other })
		ASSERT_TRUE(std::filesystem::create_directories(path + "/hicolor"));

	std::string path;
	{
		ItemIconTheme theme;
		std::string error;
		ASSERT_TRUE(theme.Open(dir.Path(), 3, &error)) << error;
		theme.LayOut(kWidth, kHeight, 1);
		std::vector<uint32_t> bar = Bar(4);
		ASSERT_TRUE(theme.Write(bar.data(), kWidth, { 0, 0, kWidth, kHeight }));
		path = theme.Path();
		EXPECT_FALSE(std::filesystem::exists(dead));
		EXPECT_TRUE(std::filesystem::exists(alive));
		EXPECT_TRUE(std::filesystem::exists(other));
	}
	EXPECT_FALSE(std::filesystem::exists(path));

	// A runtime directory that others may enter is refused.
	ASSERT_EQ(chmod(themes.c_str(), 0755), 0);
	ItemIconTheme theme;
	std::string error;
	EXPECT_FALSE(theme.Open(dir.Path(), 4, &error));
	EXPECT_FALSE(theme.IsOpen());
	std::vector<uint32_t> bar = Bar(4);
	EXPECT_FALSE(theme.Write(bar.data(), kWidth, { 0, 0, kWidth, kHeight }));
	EXPECT_TRUE(theme.Name().empty());
}


TEST(ItemIconTheme, WritesTheSizesHostsReadAndLetsTheOthersFindTheLargest)
{
	test::TempDir dir;
	ItemIconTheme theme;
	std::string error;
	ASSERT_TRUE(theme.Open(dir.Path(), 2, &error)) << error;
	ASSERT_TRUE(theme.WatchesReads());
	theme.LayOut(kWidth, kHeight, 1);
	PixelArea whole = { 0, 0, kWidth, kHeight };
	PixelArea inside = { 1, 1, kWidth - 1, kHeight - 1 };
	std::vector<uint32_t> bar = Bar(3);
	ASSERT_TRUE(theme.Write(bar.data(), kWidth, whole));
	// For the first changes, every size is a file of its own.
	for (int32_t size : kSizes)
		EXPECT_EQ(ReadAsHost(theme, size, 3), size) << size;

	// Hosts at 22 and 48; the reads above are forgotten in time.
	for (int32_t top = 4; top < 4 + 20; top++) {
		bar = Bar(top % 14 + 1);
		ASSERT_TRUE(theme.Write(bar.data(), kWidth, inside));
		EXPECT_EQ(ReadAsHost(theme, 22, top % 14 + 1), 22);
		EXPECT_EQ(ReadAsHost(theme, 48, top % 14 + 1), 48);
	}
	bar = Bar(9);
	ASSERT_TRUE(theme.Write(bar.data(), kWidth, inside));
	// Every other size finds the largest of those, the same file.
	ino_t large = Inode(IconPath(theme, 48));
	for (int32_t size : kSizes) {
		if (size != 22) {
			EXPECT_EQ(Inode(IconPath(theme, size)), large) << size;
		}
	}
	EXPECT_NE(Inode(IconPath(theme, 22)), large);
	// A host that comes at 32 finds the picture of now, if scaled, and
	// that asks for every size at once, the picture unchanged; they are
	// written until the hosts' reads show again which they read.
	EXPECT_FALSE(theme.Asked());
	EXPECT_EQ(ReadAsHost(theme, 32, 9), 48);
	EXPECT_EQ(ReadAsHost(theme, 22, 9), 22);
	EXPECT_EQ(ReadAsHost(theme, 48, 9), 48);
	EXPECT_TRUE(theme.Asked());
	ASSERT_TRUE(theme.Write(bar.data(), kWidth, whole));
	EXPECT_FALSE(theme.Asked());
	for (int32_t size : { 16, 32 })
		EXPECT_EQ(ReadAsHost(theme, size, 9), size) << size;
	for (int32_t top = 1; top < 20; top++) {
		bar = Bar(top % 14 + 1);
		ASSERT_TRUE(theme.Write(bar.data(), kWidth, inside));
		for (int32_t size : { 22, 32, 48 })
			EXPECT_EQ(ReadAsHost(theme, size, top % 14 + 1), size) << size;
	}
	EXPECT_EQ(ReadAsHost(theme, 16, 19 % 14 + 1), 48);
	EXPECT_TRUE(theme.Asked());

	// While no host reads (one shows the pixmaps), one size is written
	// and every other finds it.
	for (int32_t top = 1; top < 20; top++) {
		bar = Bar(top % 14 + 1);
		ASSERT_TRUE(theme.Write(bar.data(), kWidth, inside));
	}
	for (int32_t size : kSizes) {
		EXPECT_EQ(Inode(IconPath(theme, size)), Inode(IconPath(theme, 22)))
			<< size;
	}
	EXPECT_EQ(ReadAsHost(theme, 64, 19 % 14 + 1), 22);
}


TEST(ItemIconTheme, IsMadeOnlyInMemory)
{
	EXPECT_FALSE(BPrivate::IsInMemory("/proc"));
	EXPECT_FALSE(BPrivate::IsInMemory("/nowhere/at/all"));
	// /dev/shm is a tmpfs wherever the system is set up as usual.
	if (!BPrivate::IsInMemory("/dev/shm"))
		GTEST_SKIP() << "/dev/shm is not held in memory here";
	std::string ours = "/dev/shm/libbe-" + std::to_string(getuid());
	std::string runtime = "/dev/shm/qmtest-run-" + std::to_string(getpid());
	ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
	// A runtime directory: in memory, on a filesystem that is not, none.
	const struct {
		std::string runtime;
		std::string base;
	} kBases[] = { { runtime, runtime }, { "/proc", ours }, { "", ours } };
	for (const auto& row : kBases) {
		std::string error;
		EXPECT_EQ(BPrivate::IconThemeBase(row.runtime, &error), row.base)
			<< row.runtime << ": " << error;
	}
	struct stat st;
	ASSERT_EQ(lstat(ours.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_uid, getuid());
	EXPECT_EQ(st.st_mode & 077, 0u);
	rmdir(runtime.c_str());
}
