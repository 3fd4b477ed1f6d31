/*
 * Computes the checksum a byte at a time from a 256-entry table that is built on first use.
 */
#include "Checksum.h"

#include <array>


static const std::array<uint32, 256>&
crc_table()
{
	static const std::array<uint32, 256> table = [] {
		std::array<uint32, 256> values{};
		for (uint32 i = 0; i < 256; i++) {
			uint32 value = i;
			for (int bit = 0; bit < 8; bit++)
				value = (value & 1) ? 0xedb88320u ^ (value >> 1) : value >> 1;
			values[i] = value;
		}
		return values;
	}();
	return table;
}


uint32
crc32_of(const void* bytes, size_t size, uint32 seed)
{
	const std::array<uint32, 256>& table = crc_table();
	const uint8* at = (const uint8*)bytes;
	// Undoes the final inversion of the previous call, so input split in pieces gives the same
	// result as one pass.
	uint32 crc = ~seed;
	for (size_t i = 0; i < size; i++)
		crc = table[(crc ^ at[i]) & 0xff] ^ (crc >> 8);
	return ~crc;
}
