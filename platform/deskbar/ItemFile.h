/*
 * The bytes of the file that keeps the tray's items: for each item, the
 * add-on file it came from and its view's archive. Pure functions only;
 * where the bytes are kept, and who may write them, is ItemStore's.
 *
 * Each entry is framed on its own (a marker, its length and a checksum), so
 * that damage anywhere costs the damaged entry alone: the parser skips to
 * the next marker it can trust. The file ends with a marker and the number
 * of entries, so that a file cut at an entry's end is still known to be cut.
 *
 * Thread: any; nothing here is shared.
 */
#ifndef ITEM_FILE_H
#define ITEM_FILE_H

#include <string>
#include <vector>

#include <Message.h>

struct StoredItem {
	std::string path;
	BMessage archive;
	// When the item joined the tray (real time, µs since the epoch); zero
	// for an entry older than that record.
	int64 added = 0;
	// Kept in the file, never loaded: it crashed the service before.
	bool quarantined = false;
	// It crashed while its archive was being restored: added again, it
	// starts afresh rather than from that archive.
	bool settingsSuspect = false;

	// The view's name as archived, or "" when the archive has none.
	std::string Name() const;
};

namespace ItemFile {

// The one size limit of an entry, for saving and loading alike.
constexpr size_t kMaxEntrySize = 4 * 1024 * 1024;
// The limit of the whole file, again for both sides.
constexpr size_t kMaxFileSize = 64 * 1024 * 1024;

// An entry's bytes, or empty when it is over the size limit.
std::string EncodeEntry(const StoredItem& item);

// Parses a whole file's bytes: the good entries go to items, a line per
// damaged stretch to problems. False when the bytes are not an items file
// at all.
bool Parse(const char* bytes, size_t size, std::vector<StoredItem>* items,
	std::vector<std::string>* problems);

// Whether the bytes are of the format Writer writes (and not of an older
// one that loads all the same).
bool IsCurrentFormat(const std::string& bytes);

// Puts a whole file together from entries that EncodeEntry made, keeping
// it within kMaxFileSize.
class Writer {
public:
	Writer();

	// False, and the file unchanged, when the entry is empty (over its own
	// limit) or would take the file over its limit.
	bool Add(const std::string& entry);
	// The file's bytes; the writer is empty afterwards.
	std::string Finish();

private:
	std::string fBytes;
	uint32 fCount;
};

} // namespace ItemFile

#endif // ITEM_FILE_H
