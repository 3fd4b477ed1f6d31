// The layout of a compiled resource blob, shared by the resource compiler
// (tools/rc), which writes it, and the platform, which reads it. All numbers
// are little-endian.
//
//   header:  magic "QRSC", uint32 format version, uint32 entry count
//   entry:   uint32 type code, int32 id, uint32 name length, uint32 data
//            size, then the name's bytes (no terminator), then the data
//
// Entries follow each other without padding, and the blob ends with the last
// one. In a built file the blob is the whole content of the ELF section
// named kResourceSectionName.
#ifndef _PRIVATE_RESOURCE_FORMAT_H
#define _PRIVATE_RESOURCE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace BPrivate {

const uint8_t kResourceMagic[4] = { 'Q', 'R', 'S', 'C' };
const uint32_t kResourceFormatVersion = 1;
const size_t kResourceHeaderSize = 12;
const size_t kResourceEntryHeaderSize = 16;

// Names are attribute names, so they share that limit.
const uint32_t kResourceMaxNameLength = 255;

// A resource file holds icons and version records, not media: a larger
// section is taken for damage, not read.
const uint64_t kResourceMaxBlobSize = 64 * 1024 * 1024;

const char kResourceSectionName[] = ".rsrc";

} // namespace BPrivate

#endif // _PRIVATE_RESOURCE_FORMAT_H
