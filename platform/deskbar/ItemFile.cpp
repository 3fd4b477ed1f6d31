/*
 * Turns items into the bytes of a file and back. For writing, EncodeEntry frames one item,
 * Writer::Add appends the frame while the file stays within its limit, and Finish closes the file
 * with the entry count. Parse goes the other way: it checks each frame's length and checksum
 * before decode_entry looks inside, and after damage searches for the next marker. Bytes without
 * the current header are first tried as the older single message. Both directions must agree on
 * the frame layout and on what the checksums cover.
 */
#include "ItemFile.h"

#include <string.h>

#include <algorithm>

#include "Checksum.h"

// The file starts with this; each entry with the marker, then its length
// and a checksum of length and payload, both little-endian.
static const char kFileMagic[8] = { 'D', 'B', 'I', 'T', 'E', 'M', 'S', '2' };
static const char kEntryMarker[4] = { 'd', 'b', 'E', '1' };
static const size_t kEntryHeader = 12;
// The file ends with this, the number of entries and its checksum: a file
// cut at an entry's end is still known to be cut.
static const char kEndMarker[4] = { 'd', 'b', 'Z', '1' };
// Marker, count and checksum, four bytes each.
static const size_t kEndSize = 12;
static const uint32 kEntryWhat = 'dbEn';
// Files written before entries were framed: one message of this kind.
static const uint32 kLegacyWhat = 'dbIt';
static const size_t kMaxPath = 4095;


static void
put_uint32(std::string* bytes, uint32 value)
{
	for (int shift = 0; shift < 32; shift += 8)
		bytes->push_back((char)((value >> shift) & 0xff));
}


static uint32
get_uint32(const char* bytes)
{
	const uint8* b = (const uint8*)bytes;
	// The top byte is cast first: as an int, a value of 128 or more shifted by 24 would reach the
	// sign bit.
	return b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32)b[3] << 24);
}


std::string
StoredItem::Name() const
{
	const char* name;
	if (archive.FindString("_name", &name) != B_OK)
		return std::string();
	return name;
}


std::string
ItemFile::EncodeEntry(const StoredItem& item)
{
	BMessage entry(kEntryWhat);
	entry.AddString("path", item.path.c_str());
	entry.AddMessage("archive", &item.archive);
	entry.AddInt64("added", item.added);
	// The flags are written only when set; decode_entry reads a missing one as false.
	if (item.quarantined)
		entry.AddBool("quarantined", true);
	if (item.settingsSuspect)
		entry.AddBool("settingsSuspect", true);

	ssize_t size = entry.FlattenedSize();
	// The limit applies to the payload without its 12-byte header, just as Parse compares the
	// stored length.
	if (size <= 0 || (size_t)size > ItemFile::kMaxEntrySize)
		return std::string();
	// Bytes 0-3 hold the marker, 4-7 the length, 8-11 the checksum, and the payload starts at 12.
	// The header's place stays zero until its checksum is known.
	std::string bytes(kEntryHeader + size, '\0');
	if (entry.Flatten(bytes.data() + kEntryHeader, size) != B_OK)
		return std::string();

	std::string header(kEntryMarker, sizeof(kEntryMarker));
	put_uint32(&header, (uint32)size);
	// The sum runs over the length first and carries on through the payload, so a changed length
	// is noticed too. Parse has to add them up in the same order.
	uint32 sum = crc32_of(header.data() + 4, 4);
	sum = crc32_of(bytes.data() + kEntryHeader, size, sum);
	put_uint32(&header, sum);
	memcpy(bytes.data(), header.data(), kEntryHeader);
	return bytes;
}


static bool
decode_entry(const char* payload, size_t size, StoredItem* item)
{
	BMessage entry;
	if (entry.Unflatten(payload, size) != B_OK || entry.what != kEntryWhat)
		return false;
	const char* path;
	if (entry.FindString("path", &path) != B_OK || path[0] != '/'
		|| strnlen(path, kMaxPath + 1) > kMaxPath
		|| entry.FindMessage("archive", &item->archive) != B_OK)
		return false;
	item->path = path;
	// These three may be missing without making the entry bad: the time is then zero and the flags
	// false.
	entry.FindInt64("added", &item->added);
	entry.FindBool("quarantined", &item->quarantined);
	entry.FindBool("settingsSuspect", &item->settingsSuspect);
	return true;
}


static bool
parse_legacy(const char* bytes, size_t size, std::vector<StoredItem>* items,
	std::vector<std::string>* problems)
{
	BMessage list;
	if (list.Unflatten(bytes, size) != B_OK || list.what != kLegacyWhat)
		return false;
	// Every entry of the field is looked at, whatever its type: one of the
	// wrong type is skipped and said, never taken for the end of the list.
	type_code type = 0;
	int32 count = 0;
	if (list.GetInfo("item", &type, &count) != B_OK)
		count = 0;
	BMessage item;
	for (int32 i = 0; i < count; i++) {
		StoredItem stored;
		const char* path;
		if (type != B_MESSAGE_TYPE
			|| list.FindMessage("item", i, &item) != B_OK) {
			problems->push_back(
				"item " + std::to_string(i) + " is not an item, skipped");
			continue;
		}
		if (item.FindString("path", &path) != B_OK || path[0] != '/'
			|| item.FindMessage("archive", &stored.archive) != B_OK) {
			problems->push_back("item " + std::to_string(i) + " is damaged");
			continue;
		}
		stored.path = path;
		// Only path and archive are read from this format, so the time stays zero and neither flag
		// is set.
		items->push_back(std::move(stored));
	}
	return true;
}


bool
ItemFile::Parse(const char* bytes, size_t size, std::vector<StoredItem>* items,
	std::vector<std::string>* problems)
{
	size_t position = 0;
	// With a damaged header the position stays 0, and the loop below looks for entries from the
	// first byte on.
	bool headerGood = size >= sizeof(kFileMagic)
		&& memcmp(bytes, kFileMagic, sizeof(kFileMagic)) == 0;
	if (headerGood)
		position = sizeof(kFileMagic);
	else if (parse_legacy(bytes, size, items, problems))
		return true;
	else
		problems->push_back("its header is damaged");

	bool anyEntry = false;
	bool ended = false;
	while (position < size) {
		const char* at = bytes + position;
		size_t left = size - position;
		const char* reason = "no entry starts here";
		if (left >= kEndSize && memcmp(at, kEndMarker, sizeof(kEndMarker)) == 0
			&& crc32_of(at + 4, 4) == get_uint32(at + 8)) {
			// The end counts only as the file's last 12 bytes and with a count equal to the items
			// accepted, so items must be empty when Parse is called.
			if (left == kEndSize && get_uint32(at + 4) == items->size()) {
				ended = true;
				break;
			}
			reason = "the count at the end does not match";
		} else if (left >= kEntryHeader
			&& memcmp(at, kEntryMarker, sizeof(kEntryMarker)) == 0) {
			uint32 length = get_uint32(at + 4);
			// The subtraction cannot wrap, since this branch has at least 12 bytes left. With 100
			// left, a length of 88 fits and 89 is refused.
			if (length > ItemFile::kMaxEntrySize
				|| length > left - kEntryHeader)
				reason = "its length runs past the end";
			else {
				uint32 sum = crc32_of(at + 4, 4);
				sum = crc32_of(at + kEntryHeader, length, sum);
				StoredItem item;
				if (sum != get_uint32(at + 8))
					reason = "its checksum does not match";
				else if (!decode_entry(at + kEntryHeader, length, &item))
					reason = "it is not an item";
				else {
					items->push_back(std::move(item));
					anyEntry = true;
					position += kEntryHeader + length;
					continue;
				}
			}
		} else if (left < kEntryHeader
			&& memcmp(at, kEntryMarker, std::min(left, sizeof(kEntryMarker)))
				== 0)
			reason = "it is cut short";

		// Whatever follows is trusted again from the next marker on.
		size_t next = size;
		// Searching from one byte further on guarantees progress. The nearer of the two markers
		// wins; if damage at byte 8 is followed by markers at 60 and 200, parsing resumes at 60.
		// With neither found, next stays at size and the loop ends. A marker that merely occurs
		// inside a payload still has to pass the checks above.
		for (const char* marker : { kEntryMarker, kEndMarker }) {
			const void* found = position + 1 < size
				? memmem(bytes + position + 1, size - position - 1, marker, 4)
				: NULL;
			if (found != NULL)
				next = std::min(next, (size_t)((const char*)found - bytes));
		}
		problems->push_back("damaged entry at byte " + std::to_string(position)
			+ " (" + reason + "), skipped");
		position = next;
	}
	if (!ended && (headerGood || anyEntry))
		problems->push_back("it is cut short after "
			+ std::to_string(items->size()) + " entries");
	// A good header is enough, so a file with no entries is still an items file; without one, at
	// least one entry must have been accepted.
	return headerGood || anyEntry;
}

bool
ItemFile::IsCurrentFormat(const std::string& bytes)
{
	// Bytes shorter than the header compare as unequal, so an empty string gives false.
	return bytes.compare(0, sizeof(kFileMagic), kFileMagic, sizeof(kFileMagic))
		== 0;
}


ItemFile::Writer::Writer() :
	fBytes(kFileMagic, sizeof(kFileMagic)),
	fCount(0)
{
}


bool
ItemFile::Writer::Add(const std::string& entry)
{
	// Empty is what EncodeEntry gives for an entry over its limit.
	if (entry.empty() || fBytes.size() + entry.size() + kEndSize > kMaxFileSize)
		return false;
	// The check above left room for the end record, so Finish cannot take the file over its limit.
	fBytes += entry;
	fCount++;
	return true;
}


std::string
ItemFile::Writer::Finish()
{
	std::string end(kEndMarker, sizeof(kEndMarker));
	put_uint32(&end, fCount);
	put_uint32(&end, crc32_of(end.data() + 4, 4));
	std::string bytes = std::move(fBytes);
	bytes += end;
	// A moved-from string has no certain content, so the header is put back before the writer is
	// used again.
	fBytes.assign(kFileMagic, sizeof(kFileMagic));
	fCount = 0;
	return bytes;
}
