/*
 * Loads typed, numbered and optionally named resources from a file, an executable image in memory
 * or a bare resource blob. SetTo and SetToImage wrap their input in a ByteSource, from which
 * ReadResourceSection copies the resource section of a 64-bit little-endian ELF; ParseResourceBlob
 * then turns it into entries, and SetToBlob starts at that last step. An ELF without such a
 * section loads with B_OK and no entries. Lookups return pointers into fEntries, which hold until
 * the next setter or Unset.
 */
#include "ResourceFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "ResourceFormat.h"
#include "StoragePath.h"

namespace BPrivate {

namespace {

uint16
ReadLE16(const uint8* bytes)
{
	return uint16(bytes[0] | (bytes[1] << 8));
}


// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32
ReadLE32(const uint8* bytes)
{
	return uint32(bytes[0]) | (uint32(bytes[1]) << 8) | (uint32(bytes[2]) << 16)
		| (uint32(bytes[3]) << 24);
}


uint64
ReadLE64(const uint8* bytes)
{
	return uint64(ReadLE32(bytes)) | (uint64(ReadLE32(bytes + 4)) << 32);
}


// Where the ELF bytes come from: a file read piece by piece, or memory.
class ByteSource {
public:
	virtual ~ByteSource() = default;
	virtual uint64 Size() const = 0;
	// Fails unless all of [offset, offset + length) lies within the source.
	virtual bool Read(uint64 offset, void* buffer, size_t length) const = 0;

	bool Contains(uint64 offset, uint64 length) const
	{
		// Subtracting avoids the overflow of offset + length. With a size of 100, offset 90 and
		// length 2^64 - 50 would wrap to 40 and seem to fit; here the length is compared with 10
		// and fails.
		return offset <= Size() && length <= Size() - offset;
	}
};


// Borrows the descriptor: the caller closes it, and only after the last Read.
class FileSource : public ByteSource {
public:
	FileSource(int fd, uint64 size) :
		fFD(fd),
		fSize(size)
	{
	}

	uint64 Size() const override { return fSize; }

	bool Read(uint64 offset, void* buffer, size_t length) const override
	{
		if (!Contains(offset, length))
			return false;
		uint8* out = static_cast<uint8*>(buffer);
		while (length > 0) {
			// pread may return fewer bytes than asked for, so the loop goes on from where it
			// stopped. A result of 0 means the file ended earlier than the size given at
			// construction.
			ssize_t got = pread(fFD, out, length, off_t(offset));
			if (got < 0 && errno == EINTR)
				continue;
			if (got <= 0)
				return false;
			out += got;
			offset += uint64(got);
			length -= size_t(got);
		}
		return true;
	}

private:
	int fFD;
	uint64 fSize;
};


// Borrows the memory, which has to outlive the source.
class MemorySource : public ByteSource {
public:
	MemorySource(const void* data, size_t size) :
		fData(static_cast<const uint8*>(data)),
		fSize(size)
	{
	}

	uint64 Size() const override { return fSize; }

	bool Read(uint64 offset, void* buffer, size_t length) const override
	{
		if (!Contains(offset, length))
			return false;
		// An empty read may come with null pointers, which memcpy does not allow even for zero
		// bytes.
		if (length > 0)
			memcpy(buffer, fData + offset, length);
		return true;
	}

private:
	const uint8* fData;
	size_t fSize;
};


// The parts of the ELF64 headers that finding a section needs.
const size_t kElfHeaderSize = 64;
const size_t kSectionHeaderSize = 64;
const uint16 kSectionIndexExtended = 0xffff;
const uint32 kSectionTypeNoBits = 8;

// Section name tables of real files are a few hundred bytes, and no file
// has anywhere near this many sections.
const uint64 kMaxNameTableSize = 16 * 1024 * 1024;
const uint64 kMaxSectionCount = 1 << 20;

struct SectionHeader {
	uint32 name;
	uint32 type;
	uint64 offset;
	uint64 size;
	uint32 link;
};


// Needs a nonzero entrySize and a tableOffset within the source, since it divides by the one and
// subtracts the other.
bool
ReadSectionHeader(const ByteSource& source, uint64 tableOffset,
	uint64 entrySize, uint64 index, SectionHeader* header)
{
	uint8 bytes[kSectionHeaderSize];
	// Keeps index * entrySize from overflowing. An index equal to the quotient still passes: with
	// 100 bytes left and entries of 64, index 1 gets through, and Read then refuses it for lack of
	// bytes.
	if (index > (source.Size() - tableOffset) / entrySize)
		return false;
	if (!source.Read(tableOffset + index * entrySize, bytes, sizeof(bytes)))
		return false;
	header->name = ReadLE32(bytes + 0);
	header->type = ReadLE32(bytes + 4);
	header->offset = ReadLE64(bytes + 24);
	header->size = ReadLE64(bytes + 32);
	header->link = ReadLE32(bytes + 40);
	return true;
}


// Finds the resource section; B_OK with an empty blob when there is none.
status_t
ReadResourceSection(const ByteSource& source, std::vector<uint8>* blob)
{
	blob->clear();

	uint8 elf[kElfHeaderSize];
	if (!source.Read(0, elf, sizeof(elf)))
		return B_BAD_TYPE;
	if (elf[0] != 0x7f || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F'
		|| elf[4] != 2 /* 64-bit */ || elf[5] != 1 /* little-endian */)
		return B_BAD_TYPE;

	uint64 tableOffset = ReadLE64(elf + 0x28);
	uint64 entrySize = ReadLE16(elf + 0x3a);
	uint64 count = ReadLE16(elf + 0x3c);
	uint32 namesIndex = ReadLE16(elf + 0x3e);

	// An offset of zero means the file has no section table, hence no resources, which is not an
	// error.
	if (tableOffset == 0)
		return B_OK;
	// Larger entries are accepted and stepped over by entrySize; smaller ones could not hold the
	// fields read. These checks also establish what ReadSectionHeader needs.
	if (entrySize < kSectionHeaderSize || !source.Contains(tableOffset, 0))
		return B_BAD_DATA;

	// With many sections the real count and name table index live in the
	// first section header.
	if (count == 0 || namesIndex == kSectionIndexExtended) {
		SectionHeader first;
		if (!ReadSectionHeader(source, tableOffset, entrySize, 0, &first))
			return B_BAD_DATA;
		if (count == 0)
			count = first.size;
		if (namesIndex == kSectionIndexExtended)
			namesIndex = first.link;
	}
	if (count == 0)
		return B_OK;
	// The division tests whether the whole table fits without computing count * entrySize, which
	// could overflow for a count taken from the first header.
	if (count > kMaxSectionCount
		|| count > (source.Size() - tableOffset) / entrySize)
		return B_BAD_DATA;
	// Index 0 means there is no name table, so no section can be found by name.
	if (namesIndex == 0)
		return B_OK;
	if (namesIndex >= count)
		return B_BAD_DATA;

	SectionHeader names;
	// The size is bounded before the vector is allocated, so a damaged header cannot ask for a
	// huge one.
	if (!ReadSectionHeader(source, tableOffset, entrySize, namesIndex, &names)
		|| names.type == kSectionTypeNoBits || names.size > kMaxNameTableSize
		|| !source.Contains(names.offset, names.size))
		return B_BAD_DATA;
	std::vector<char> nameTable(names.size);
	if (!source.Read(names.offset, nameTable.data(), nameTable.size()))
		return B_BAD_DATA;

	const size_t wantedLength = sizeof(kResourceSectionName);
	// Section 0 is reserved and describes no contents. The first section with the wanted name
	// decides the result; later ones are not looked at.
	for (uint64 index = 1; index < count; index++) {
		SectionHeader section;
		if (!ReadSectionHeader(source, tableOffset, entrySize, index, &section))
			return B_BAD_DATA;
		if (section.name >= nameTable.size())
			return B_BAD_DATA;
		// The remaining length is tested first, so that memcmp does not read past the table for a
		// name near its end.
		if (nameTable.size() - section.name < wantedLength
			|| memcmp(nameTable.data() + section.name, kResourceSectionName,
				   wantedLength)
				!= 0)
			continue;

		// A section of this type occupies no bytes in the file, so its offset and size describe
		// nothing that could be read.
		if (section.type == kSectionTypeNoBits
			|| section.size > kResourceMaxBlobSize
			|| !source.Contains(section.offset, section.size))
			return B_BAD_DATA;
		blob->resize(section.size);
		if (!source.Read(section.offset, blob->data(), blob->size())) {
			blob->clear();
			return B_BAD_DATA;
		}
		return B_OK;
	}
	return B_OK;
}

} // namespace


// Accepts a blob only as a whole. Entries are gathered in a local vector and moved out at the end,
// so after B_BAD_DATA the caller's vector is empty and not half filled.
status_t
ParseResourceBlob(const uint8* data, size_t size,
	std::vector<ResourceEntry>* entries)
{
	if (entries == NULL || (data == NULL && size > 0))
		return B_BAD_VALUE;
	entries->clear();

	// The size test comes first and also covers null data of size 0, which would otherwise reach
	// memcmp.
	if (size < kResourceHeaderSize
		|| memcmp(data, kResourceMagic, sizeof(kResourceMagic)) != 0
		|| ReadLE32(data + 4) != kResourceFormatVersion)
		return B_BAD_DATA;
	uint32 count = ReadLE32(data + 8);
	size_t offset = kResourceHeaderSize;
	// Each entry takes at least its header, so a larger count cannot be true; checking now keeps
	// reserve from acting on it.
	if (count > (size - offset) / kResourceEntryHeaderSize)
		return B_BAD_DATA;

	std::vector<ResourceEntry> result;
	result.reserve(count);
	std::set<std::pair<type_code, int32>> seen;
	for (uint32 i = 0; i < count; i++) {
		// Offset never exceeds size, so the subtraction cannot wrap. The check on count is not
		// enough here, as names and data of earlier entries have used up space too.
		if (size - offset < kResourceEntryHeaderSize)
			return B_BAD_DATA;
		const uint8* header = data + offset;
		ResourceEntry entry;
		entry.type = ReadLE32(header);
		entry.id = int32(ReadLE32(header + 4));
		uint32 nameLength = ReadLE32(header + 8);
		uint32 dataSize = ReadLE32(header + 12);
		offset += kResourceEntryHeaderSize;

		// The name is checked before its length is subtracted, or the last difference could wrap.
		// With 20 bytes left and a name of 5, up to 15 bytes of data fit.
		if (nameLength > kResourceMaxNameLength || nameLength > size - offset
			|| dataSize > size - offset - nameLength)
			return B_BAD_DATA;
		const char* name = reinterpret_cast<const char*>(data + offset);
		// Lookups compare with null-terminated strings, so a name containing a null could not be
		// found by its full text.
		if (memchr(name, '\0', nameLength) != NULL)
			return B_BAD_DATA;
		entry.name.assign(name, nameLength);
		offset += nameLength;
		entry.data.assign(data + offset, data + offset + dataSize);
		offset += dataSize;

		// Type and id together must be unique, which makes Find by id unambiguous. Names may
		// repeat.
		if (!seen.insert({ entry.type, entry.id }).second)
			return B_BAD_DATA;
		result.push_back(std::move(entry));
	}
	// Bytes left after the last entry mean that the count or a length is wrong.
	if (offset != size)
		return B_BAD_DATA;

	*entries = std::move(result);
	return B_OK;
}


// #pragma mark - ResourceFile


ResourceFile::ResourceFile() :
	fStatus(B_NO_INIT)
{
}


// Leaves entries untouched when there is no resource data, so callers clear them beforehand.
static status_t
LoadFromSource(const ByteSource& source, std::vector<ResourceEntry>* entries)
{
	std::vector<uint8> blob;
	status_t status = ReadResourceSection(source, &blob);
	if (status != B_OK)
		return status;
	if (blob.empty())
		return B_OK;
	return ParseResourceBlob(blob.data(), blob.size(), entries);
}


status_t
ResourceFile::SetTo(const char* path)
{
	Unset();
	if (path == NULL)
		return fStatus = B_BAD_VALUE;

	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return fStatus = StatusFromErrno(errno);
	struct stat st;
	status_t status;
	if (fstat(fd, &st) != 0)
		status = StatusFromErrno(errno);
	else if (!S_ISREG(st.st_mode))
		status = B_BAD_TYPE;
	else
		status = LoadFromSource(FileSource(fd, uint64(st.st_size)), &fEntries);
	// The entries own copies of their data, so nothing refers to the descriptor any more.
	close(fd);
	if (status != B_OK)
		fEntries.clear();
	return fStatus = status;
}


status_t
ResourceFile::SetToImage(const void* data, size_t size)
{
	Unset();
	if (data == NULL && size > 0)
		return fStatus = B_BAD_VALUE;
	status_t status = LoadFromSource(MemorySource(data, size), &fEntries);
	if (status != B_OK)
		fEntries.clear();
	return fStatus = status;
}


status_t
ResourceFile::SetToBlob(const void* data, size_t size)
{
	Unset();
	return fStatus = ParseResourceBlob(static_cast<const uint8*>(data), size,
			   &fEntries);
}


void
ResourceFile::Unset()
{
	fEntries.clear();
	fStatus = B_NO_INIT;
}


status_t
ResourceFile::InitCheck() const
{
	return fStatus;
}


// Zero can mean a failed load as well as a file without resources; InitCheck tells which.
int32
ResourceFile::CountResources() const
{
	return int32(fEntries.size());
}


const ResourceEntry*
ResourceFile::ResourceAt(int32 index) const
{
	// The sign is tested before the cast, which would turn -1 into a huge index.
	if (index < 0 || size_t(index) >= fEntries.size())
		return NULL;
	return &fEntries[index];
}


const ResourceEntry*
ResourceFile::Find(type_code type, int32 id) const
{
	for (const ResourceEntry& entry : fEntries) {
		if (entry.type == type && entry.id == id)
			return &entry;
	}
	return NULL;
}


// Names need not be unique, so the first match in blob order is returned. An empty name finds the
// first unnamed resource of the type.
const ResourceEntry*
ResourceFile::Find(type_code type, const char* name) const
{
	if (name == NULL)
		return NULL;
	for (const ResourceEntry& entry : fEntries) {
		if (entry.type == type && entry.name == name)
			return &entry;
	}
	return NULL;
}


const ResourceEntry*
ResourceFile::FindByName(const char* name) const
{
	if (name == NULL)
		return NULL;
	for (const ResourceEntry& entry : fEntries) {
		if (entry.name == name)
			return &entry;
	}
	return NULL;
}

} // namespace BPrivate
