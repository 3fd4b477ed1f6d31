// Reading the kernel's memory counts for get_system_info.
//
// get_system_info runs four times a second for as long as a meter is
// docked, so the reader keeps one descriptor open for its whole life,
// re-reads the file from offset 0 into a buffer on the stack and picks out
// the two counts it needs without allocating. A MemInfoReader may be used
// from any thread; one mutex guards its descriptor.
#ifndef _PRIVATE_MEM_INFO_H
#define _PRIVATE_MEM_INFO_H

#include <mutex>
#include <string>

#include <OS.h>
#include <SupportDefs.h>

namespace BPrivate {

// Finds "MemTotal:" and "MemAvailable:" (values in kB) in the first length
// bytes of text, in any order. A line counts only when it is complete (ends
// in a newline), so a cut buffer never yields a cut number. B_OK, or an
// error with both outputs untouched when either field is missing or
// malformed, or MemTotal is 0.
status_t ParseMemInfo(const char* text, size_t length, uint64* totalKiB,
	uint64* availableKiB);

// Turns the counts into the record's pages of pageSize bytes. Used is
// MemTotal - MemAvailable, never negative and never above max. When the
// total does not fit an int32, max becomes the largest int32 and used is
// scaled with it, so that used / max still gives the right share.
void MemInfoToPages(uint64 totalKiB, uint64 availableKiB, int64 pageSize,
	int32* maxPages, int32* usedPages);

class MemInfoReader {
public:
	// Nothing is opened until the first Read.
	explicit MemInfoReader(const char* path);
	~MemInfoReader();

	MemInfoReader(const MemInfoReader&) = delete;
	MemInfoReader& operator=(const MemInfoReader&) = delete;

	// Reads the file afresh. When a read fails the descriptor is opened
	// again once before giving up.
	status_t Read(uint64* totalKiB, uint64* availableKiB);

private:
	status_t OpenLocked();
	void CloseLocked();

	std::mutex fLock;
	const std::string fPath;
	int fDescriptor;
};

// Fills info from reader and the machine's fixed facts; info is left as it
// was unless the result is B_OK.
status_t FillSystemInfo(MemInfoReader& reader, system_info* info);

} // namespace BPrivate

#endif // _PRIVATE_MEM_INFO_H
