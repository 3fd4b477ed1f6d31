// get_system_info: the memory counts from /proc/meminfo on every call, the
// facts that do not change (page size, processors, boot time, kernel name)
// gathered once.
#include <OS.h>

#include <fcntl.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "MemInfo.h"
#include "StoragePath.h"

namespace BPrivate {

namespace {

// /proc/meminfo is about 1.5 KiB and the two counts are on its first lines;
// this holds all of it with room to spare.
constexpr size_t kReadBufferSize = 4096;


bool
IsBlank(char c)
{
	return c == ' ' || c == '\t';
}


// Whether the line is "key:" followed by anything.
bool
HasKey(const char* line, size_t length, const char* key)
{
	size_t keyLength = strlen(key);
	return length > keyLength && memcmp(line, key, keyLength) == 0
		&& line[keyLength] == ':';
}


// Reads the value of a "Key:   12345 kB" line whose key is keyLength long.
bool
ParseValue(const char* line, size_t length, size_t keyLength, uint64* value)
{
	size_t position = keyLength + 1;
	while (position < length && IsBlank(line[position]))
		position++;

	uint64 result = 0;
	size_t digits = 0;
	while (
		position < length && line[position] >= '0' && line[position] <= '9') {
		uint64 digit = static_cast<uint64>(line[position] - '0');
		if (result > (UINT64_MAX - digit) / 10)
			return false;
		result = result * 10 + digit;
		digits++;
		position++;
	}
	if (digits == 0)
		return false;

	while (position < length && IsBlank(line[position]))
		position++;
	if (position + 2 <= length && line[position] == 'k'
		&& line[position + 1] == 'B') {
		position += 2;
		while (position < length && IsBlank(line[position]))
			position++;
	}
	if (position != length)
		return false;

	*value = result;
	return true;
}


uint64
KiBToPages(uint64 kib, uint64 pageSize)
{
	// Split so that no product can overflow for any page size of 1 KiB or
	// more.
	return (kib / pageSize) * 1024 + (kib % pageSize) * 1024 / pageSize;
}


// What stays the same while the process runs.
struct FixedFacts {
	int32 cpuCount;
	bigtime_t bootTime;
	char kernelName[256];

	FixedFacts()
	{
		long cpus = sysconf(_SC_NPROCESSORS_ONLN);
		cpuCount = cpus > 0 ? static_cast<int32>(cpus) : 1;

		// The boot clock counts from boot, suspended time included: the
		// real time less it is when the machine started.
		timespec now;
		timespec sinceBoot;
		bootTime = 0;
		if (clock_gettime(CLOCK_REALTIME, &now) == 0
			&& clock_gettime(CLOCK_BOOTTIME, &sinceBoot) == 0) {
			bootTime = (static_cast<bigtime_t>(now.tv_sec) - sinceBoot.tv_sec)
					* 1000000
				+ (now.tv_nsec - sinceBoot.tv_nsec) / 1000;
		}

		memset(kernelName, 0, sizeof(kernelName));
		utsname names;
		if (uname(&names) == 0)
			strncpy(kernelName, names.sysname, sizeof(kernelName) - 1);
	}
};

} // namespace


status_t
ParseMemInfo(const char* text, size_t length, uint64* totalKiB,
	uint64* availableKiB)
{
	if (text == nullptr || totalKiB == nullptr || availableKiB == nullptr)
		return B_BAD_VALUE;

	static const char kTotalKey[] = "MemTotal";
	static const char kAvailableKey[] = "MemAvailable";

	bool haveTotal = false;
	bool haveAvailable = false;
	uint64 total = 0;
	uint64 available = 0;
	size_t position = 0;
	while (position < length && !(haveTotal && haveAvailable)) {
		const char* line = text + position;
		const void* end = memchr(line, '\n', length - position);
		if (end == nullptr)
			break;
		size_t lineLength = static_cast<const char*>(end) - line;
		position += lineLength + 1;

		if (!haveTotal && HasKey(line, lineLength, kTotalKey)) {
			if (!ParseValue(line, lineLength, strlen(kTotalKey), &total))
				return B_BAD_DATA;
			haveTotal = true;
		} else if (!haveAvailable && HasKey(line, lineLength, kAvailableKey)) {
			if (!ParseValue(line, lineLength, strlen(kAvailableKey),
					&available))
				return B_BAD_DATA;
			haveAvailable = true;
		}
	}

	if (!haveTotal || !haveAvailable)
		return B_NAME_NOT_FOUND;
	if (total == 0)
		return B_BAD_DATA;

	*totalKiB = total;
	*availableKiB = available;
	return B_OK;
}


void
MemInfoToPages(uint64 totalKiB, uint64 availableKiB, int64 pageSize,
	int32* maxPages, int32* usedPages)
{
	// No machine has pages under 1 KiB; the floor keeps the arithmetic
	// above exact.
	uint64 size = pageSize >= 1024 ? static_cast<uint64>(pageSize) : 1024;
	uint64 usedKiB = totalKiB > availableKiB ? totalKiB - availableKiB : 0;
	uint64 total = KiBToPages(totalKiB, size);
	uint64 used = KiBToPages(usedKiB, size);
	if (total == 0 && totalKiB > 0)
		total = 1;
	used = std::min(used, total);

	if (total <= INT32_MAX) {
		*maxPages = static_cast<int32>(total);
		*usedPages = static_cast<int32>(used);
		return;
	}
	double share = static_cast<double>(used) / static_cast<double>(total);
	*maxPages = INT32_MAX;
	*usedPages = static_cast<int32>(
		std::min(std::floor(share * INT32_MAX), double(INT32_MAX)));
}


MemInfoReader::MemInfoReader(const char* path) :
	fPath(path != nullptr ? path : ""),
	fDescriptor(-1)
{
}


MemInfoReader::~MemInfoReader()
{
	CloseLocked();
}


status_t
MemInfoReader::OpenLocked()
{
	if (fDescriptor >= 0)
		return B_OK;
	fDescriptor = open(fPath.c_str(), O_RDONLY | O_CLOEXEC);
	return fDescriptor >= 0 ? B_OK : StatusFromErrno(errno);
}


void
MemInfoReader::CloseLocked()
{
	if (fDescriptor >= 0) {
		close(fDescriptor);
		fDescriptor = -1;
	}
}


status_t
MemInfoReader::Read(uint64* totalKiB, uint64* availableKiB)
{
	std::lock_guard<std::mutex> locker(fLock);

	char buffer[kReadBufferSize];
	status_t status = B_IO_ERROR;
	for (int attempt = 0; attempt < 2; attempt++) {
		status = OpenLocked();
		if (status != B_OK)
			return status;

		ssize_t bytes;
		do {
			bytes = pread(fDescriptor, buffer, sizeof(buffer), 0);
		} while (bytes < 0 && errno == EINTR);
		if (bytes >= 0) {
			return ParseMemInfo(buffer, static_cast<size_t>(bytes), totalKiB,
				availableKiB);
		}

		// A descriptor that went bad (a file system gone away, say) is
		// worth one fresh open before giving up.
		status = StatusFromErrno(errno);
		CloseLocked();
	}
	return status;
}


status_t
FillSystemInfo(MemInfoReader& reader, system_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;

	uint64 totalKiB;
	uint64 availableKiB;
	status_t status = reader.Read(&totalKiB, &availableKiB);
	if (status != B_OK)
		return status;

	static const FixedFacts facts;

	system_info result = {};
	result.boot_time = facts.bootTime;
	result.cpu_count = facts.cpuCount;
	MemInfoToPages(totalKiB, availableKiB, B_PAGE_SIZE, &result.max_pages,
		&result.used_pages);
	memcpy(result.kernel_name, facts.kernelName, sizeof(result.kernel_name));
	*info = result;
	return B_OK;
}

} // namespace BPrivate


status_t
get_system_info(system_info* info)
{
	// Never destroyed: a meter's ticks may still ask while the process
	// exits.
	static BPrivate::MemInfoReader& reader = *new BPrivate::MemInfoReader(
		"/proc/meminfo");
	return BPrivate::FillSystemInfo(reader, info);
}
