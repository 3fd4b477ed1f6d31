// Reads the resources that tools/rc stored in a built file: the ELF section
// kResourceSectionName holding one blob (ResourceFormat.h). Every byte read
// is checked against the file and the blob before use, since a file handed
// to us can be anything; damage of any kind gives B_BAD_DATA, a file that is
// not a 64-bit little-endian ELF file gives B_BAD_TYPE. A well-formed ELF
// file without the section simply has no resources.
//
// A ResourceFile loads everything at SetTo and keeps no descriptor; it is a
// plain value, used by one thread at a time.
#ifndef _PRIVATE_RESOURCE_FILE_H
#define _PRIVATE_RESOURCE_FILE_H

#include <string>
#include <vector>

#include <SupportDefs.h>

namespace BPrivate {

struct ResourceEntry {
	type_code type;
	int32 id;
	std::string name;
	std::vector<uint8> data;
};

class ResourceFile {
public:
	ResourceFile();

	status_t SetTo(const char* path);
	// An ELF image that is already in memory.
	status_t SetToImage(const void* data, size_t size);
	// A bare blob, as rc writes it with -o.
	status_t SetToBlob(const void* data, size_t size);
	void Unset();
	status_t InitCheck() const;

	int32 CountResources() const;
	const ResourceEntry* ResourceAt(int32 index) const;
	const ResourceEntry* Find(type_code type, int32 id) const;
	const ResourceEntry* Find(type_code type, const char* name) const;
	const ResourceEntry* FindByName(const char* name) const;

private:
	status_t fStatus;
	std::vector<ResourceEntry> fEntries;
};

// Parses one blob into entries; B_BAD_DATA unless the bytes are exactly one
// well-formed blob with no two entries of the same type and id.
status_t ParseResourceBlob(const uint8* data, size_t size,
	std::vector<ResourceEntry>* entries);

} // namespace BPrivate

#endif // _PRIVATE_RESOURCE_FILE_H
