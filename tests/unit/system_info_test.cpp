// get_system_info and the pieces under it: the meminfo parser, the page
// arithmetic, and the reader that keeps its descriptor open.
#include <OS.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MemInfo.h"

namespace {

// Works upwards from literal text to two KiB counts, from those to int32 page counts, then through
// a reader over a temporary file, and last to the running system. Outputs are preset with marker
// values where a test has to show that a failed call left them alone. The reader tests rewrite one
// file in place, because the reader holds on to its descriptor between calls. The last two tests
// call get_system_info itself, so they need a Linux /proc and compare with what the C library
// reports.
const char kTypical[] = "MemTotal:       16318480 kB\n"
						"MemFree:         1042712 kB\n"
						"MemAvailable:    9871236 kB\n"
						"Buffers:          532064 kB\n"
						"Cached:          8143320 kB\n";


// A file the reader can be pointed at, removed afterwards.
class TemporaryFile {
public:
	// mkstemp writes the chosen name over the X's, so the template is a writable array and fPath
	// is copied from it only afterwards.
	TemporaryFile()
	{
		char path[] = "/tmp/system-info-test-XXXXXX";
		int fd = mkstemp(path);
		// The descriptor is of no use here: Write opens the file again by name each time.
		if (fd >= 0)
			close(fd);
		fPath = path;
	}

	~TemporaryFile() { unlink(fPath.c_str()); }

	void Write(const std::string& contents) const
	{
		// Mode "w" empties the existing file instead of replacing it, so a descriptor that a
		// reader opened earlier still refers to the same file and sees the new contents.
		FILE* file = fopen(fPath.c_str(), "w");
		ASSERT_NE(file, nullptr);
		fwrite(contents.data(), 1, contents.size(), file);
		// Closing flushes the buffered bytes, so they are in the file before the next call reads
		// it.
		fclose(file);
	}

	const char* Path() const { return fPath.c_str(); }

private:
	std::string fPath;
};


// Counts directory entries, which include "." and ".." and the descriptor opendir itself holds.
// The result is therefore too high by a constant, and only a comparison of two calls means
// something. Returns -1 if the directory can't be opened.
int
OpenDescriptors()
{
	int count = 0;
	DIR* directory = opendir("/proc/self/fd");
	if (directory == nullptr)
		return -1;
	while (readdir(directory) != nullptr)
		count++;
	closedir(directory);
	return count;
}

} // namespace


TEST(SystemInfoTest, ParseMemInfoTable)
{
	struct Case {
		const char* name;
		// A std::string and not a C string, because one row has a NUL in its middle. That row's
		// literal is split after \0, as a 0 digit right behind it would become part of the octal
		// escape.
		std::string text;
		bool ok;
		// Both counts are in KiB. In rows with ok false they are not looked at.
		uint64 total;
		uint64 available;
	};
	using namespace std::string_literals;
	const Case cases[] = {
		{ "typical", kTypical, true, 16318480, 9871236 },
		{ "other order", "MemAvailable: 20 kB\nFoo: 1 kB\nMemTotal: 100 kB\n",
			true, 100, 20 },
		{ "tabs, no unit", "MemTotal:\t100\nMemAvailable:\t 7\t\n", true, 100,
			7 },
		{ "available above total", "MemTotal: 10 kB\nMemAvailable: 20 kB\n",
			true, 10, 20 },
		{ "largest value",
			"MemTotal: 18446744073709551615 kB\nMemAvailable: 0 kB\n", true,
			UINT64_MAX, 0 },
		{ "first of two wins",
			"MemTotal: 100 kB\nMemTotal: 5 kB\nMemAvailable: 1 kB\n", true, 100,
			1 },
		{ "missing MemAvailable", "MemTotal: 100 kB\nMemFree: 50 kB\n", false,
			0, 0 },
		{ "missing MemTotal", "MemAvailable: 100 kB\n", false, 0, 0 },
		{ "prefix is not the key", "MemTotalX: 100 kB\nMemAvailable: 50 kB\n",
			false, 0, 0 },
		{ "letters", "MemTotal: abc kB\nMemAvailable: 50 kB\n", false, 0, 0 },
		{ "trailing garbage", "MemTotal: 100x kB\nMemAvailable: 50 kB\n", false,
			0, 0 },
		{ "negative", "MemTotal: -100 kB\nMemAvailable: 50 kB\n", false, 0, 0 },
		{ "empty value", "MemTotal:\nMemAvailable: 50 kB\n", false, 0, 0 },
		{ "other unit", "MemTotal: 100 MB\nMemAvailable: 50 kB\n", false, 0,
			0 },
		{ "overflows 64 bits",
			"MemTotal: 18446744073709551616 kB\nMemAvailable: 50 kB\n", false,
			0, 0 },
		{ "zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", false, 0, 0 },
		{ "cut in a number", "MemTotal: 100 kB\nMemAvailable: 5", false, 0, 0 },
		{ "embedded NUL",
			"MemTotal: 1\0"
			"0 kB\nMemAvailable: 5\n"s,
			false, 0, 0 },
		{ "empty", "", false, 0, 0 },
	};

	for (const Case& test : cases) {
		// No successful row expects 42 or 43, so an output that was not written shows up there
		// too.
		uint64 total = 42;
		uint64 available = 43;
		status_t status = BPrivate::ParseMemInfo(test.text.data(),
			test.text.size(), &total, &available);
		if (test.ok) {
			EXPECT_EQ(status, B_OK) << test.name;
			EXPECT_EQ(total, test.total) << test.name;
			EXPECT_EQ(available, test.available) << test.name;
		} else {
			EXPECT_NE(status, B_OK) << test.name;
			EXPECT_EQ(total, 42u) << test.name << ": output touched";
			EXPECT_EQ(available, 43u) << test.name << ": output touched";
		}
	}
}


TEST(SystemInfoTest, ParseReadsNoFurtherThanItsLength)
{
	uint64 total;
	uint64 available;
	// The whole text is valid, but the length ends inside MemAvailable's
	// line: a cut read must not be taken for a count.
	size_t cut = strstr(kTypical, "MemAvailable") - kTypical + 19;
	// 19 bytes cover "MemAvailable:", four spaces and two digits, so the parser may see 98 of
	// 9871236, although the rest follows in memory.
	EXPECT_NE(BPrivate::ParseMemInfo(kTypical, cut, &total, &available), B_OK);

	// Exactly the bytes of the text, in a buffer of their own.
	std::string text = "MemTotal: 100 kB\nMemAvailable: 50 kB\n";
	// Unlike a std::string, the vector keeps no NUL after its last byte, so a parser that looks
	// one byte too far leaves the buffer.
	std::vector<char> exact(text.begin(), text.end());
	ASSERT_EQ(
		BPrivate::ParseMemInfo(exact.data(), exact.size(), &total, &available),
		B_OK);
	EXPECT_EQ(total, 100u);
	EXPECT_EQ(available, 50u);
}


TEST(SystemInfoTest, PagesFromKiB)
{
	// 16777216 KiB in 4 KiB pages are 4194304, of which 1048576 are available, leaving 3145728 in
	// use. One KiB is less than a page, yet the total is raised to 1 and never reported as 0. 1
	// EiB would be 2^48 pages: the total becomes INT32_MAX and the three quarters in use become
	// 1610612735.
	struct Case {
		const char* name;
		uint64 totalKiB;
		uint64 availableKiB;
		int64 pageSize;
		int32 maxPages;
		int32 usedPages;
	} cases[] = {
		{ "16 GiB, 4 KiB pages", 16777216, 4194304, 4096, 4194304, 3145728 },
		{ "64 KiB pages", 1048576, 524288, 65536, 16384, 8192 },
		{ "nothing available", 4096, 0, 4096, 1024, 1024 },
		{ "more available than total", 4096, 8192, 4096, 1024, 0 },
		{ "less than a page", 1, 0, 4096, 1, 0 },
		{ "largest int32", 4ull * INT32_MAX, 0, 4096, INT32_MAX, INT32_MAX },
		// Past the int32 range the share in use is kept, not the count.
		{ "1 EiB, a quarter free", 1ull << 50, 1ull << 48, 4096, INT32_MAX,
			static_cast<int32>(0.75 * INT32_MAX) },
		{ "largest 64-bit count", UINT64_MAX, UINT64_MAX, 4096, INT32_MAX, 0 },
	};

	for (const Case& test : cases) {
		int32 maxPages = -1;
		int32 usedPages = -1;
		BPrivate::MemInfoToPages(test.totalKiB, test.availableKiB,
			test.pageSize, &maxPages, &usedPages);
		EXPECT_EQ(maxPages, test.maxPages) << test.name;
		EXPECT_EQ(usedPages, test.usedPages) << test.name;
		EXPECT_GE(usedPages, 0) << test.name;
		EXPECT_LE(usedPages, maxPages) << test.name;
	}
}


TEST(SystemInfoTest, ReaderFollowsTheFileAndLeavesTheRecordOnError)
{
	TemporaryFile file;
	file.Write("MemTotal: 409600 kB\nMemAvailable: 102400 kB\n");
	BPrivate::MemInfoReader reader(file.Path());

	system_info info;
	ASSERT_EQ(BPrivate::FillSystemInfo(reader, &info), B_OK);
	// With 4 KiB pages the file gives 102400 pages, and the 307200 KiB not available give 76800 in
	// use.
	const int32 pageKiB = sysconf(_SC_PAGESIZE) / 1024;
	EXPECT_EQ(info.max_pages, 409600 / pageKiB);
	EXPECT_EQ(info.used_pages, 307200 / pageKiB);

	// The descriptor stays open, yet each call sees the file as it is now.
	file.Write("MemTotal: 409600 kB\nMemAvailable: 409600 kB\n");
	ASSERT_EQ(BPrivate::FillSystemInfo(reader, &info), B_OK);
	EXPECT_EQ(info.used_pages, 0);

	system_info before;
	// Sets every byte of the record, so that the memcmp calls below notice a write to any field.
	memset(&before, 0x5a, sizeof(before));
	// One file lacks the second key, one has no key and one is empty. Each must fail before the
	// record is touched.
	for (const char* bad : { "MemTotal: 409600 kB\n", "garbage\n", "" }) {
		file.Write(bad);
		info = before;
		EXPECT_NE(BPrivate::FillSystemInfo(reader, &info), B_OK) << bad;
		EXPECT_EQ(memcmp(&info, &before, sizeof(info)), 0) << bad;
	}

	// The constructor has no way to return a status, so the failed open is reported by the call
	// that wants the data.
	BPrivate::MemInfoReader missing("/nonexistent/meminfo");
	info = before;
	EXPECT_EQ(BPrivate::FillSystemInfo(missing, &info), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(memcmp(&info, &before, sizeof(info)), 0);

	// A directory opens but cannot be read.
	BPrivate::MemInfoReader directory("/tmp");
	// info still equals before, as the check above has just shown, and needs no reset.
	EXPECT_NE(BPrivate::FillSystemInfo(directory, &info), B_OK);
	EXPECT_EQ(memcmp(&info, &before, sizeof(info)), 0);

	EXPECT_EQ(get_system_info(nullptr), B_BAD_VALUE);
}


TEST(SystemInfoTest, RealMemInfoAgreesWithTheKernel)
{
	system_info info;
	// Fields the call forgot would keep this pattern and fail the checks below, cached_pages among
	// them.
	memset(&info, 0x5a, sizeof(info));
	ASSERT_EQ(get_system_info(&info), B_OK);

	// The C library counts physical pages from the same kernel total.
	long physical = sysconf(_SC_PHYS_PAGES);
	ASSERT_GT(physical, 0);
	// Above INT32_MAX pages max_pages is capped, and the two counts can't be compared.
	if (physical <= INT32_MAX) {
		// One percent and one page of slack: for 4194304 pages about 41944.
		EXPECT_NEAR(info.max_pages, physical, physical / 100.0 + 1);
	}
	EXPECT_GT(info.used_pages, 0);
	EXPECT_LE(info.used_pages, info.max_pages);

	EXPECT_EQ(info.cpu_count, sysconf(_SC_NPROCESSORS_ONLN));
	EXPECT_STREQ(info.kernel_name, "Linux");
	timeval now;
	gettimeofday(&now, nullptr);
	// Widened before multiplying, since the microseconds don't fit in 32 bits.
	bigtime_t nowMicros = static_cast<bigtime_t>(now.tv_sec) * 1000000;
	EXPECT_GT(info.boot_time, 0);
	EXPECT_LT(info.boot_time, nowMicros);
	EXPECT_EQ(info.cached_pages, 0);
}


TEST(SystemInfoTest, ManyCallsFromManyThreadsKeepOneDescriptor)
{
	system_info info;
	// Called once before counting, so that a descriptor opened by the first call is already in the
	// baseline.
	ASSERT_EQ(get_system_info(&info), B_OK);
	int descriptors = OpenDescriptors();

	std::vector<std::thread> threads;
	// Each thread writes its own element and the vector isn't resized while they run, so no lock
	// is needed. The elements are read after the joins.
	std::vector<int> failures(4, 0);
	for (int t = 0; t < 4; t++) {
		// t is captured by value, because the loop changes it while the thread is running.
		threads.emplace_back([&failures, t] {
			for (int i = 0; i < 500; i++) {
				system_info mine;
				if (get_system_info(&mine) != B_OK
					|| mine.used_pages > mine.max_pages || mine.max_pages <= 0)
					failures[t]++;
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();

	for (int t = 0; t < 4; t++)
		EXPECT_EQ(failures[t], 0) << "thread " << t;
	EXPECT_EQ(OpenDescriptors(), descriptors);
}
