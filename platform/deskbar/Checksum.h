/*
 * CRC-32 (the polynomial of zip and PNG), for checking stored entries.
 * Pass the previous result as seed to go on over more bytes.
 */
#ifndef DESKBAR_CHECKSUM_H
#define DESKBAR_CHECKSUM_H

#include <stddef.h>

#include <SupportDefs.h>

uint32 crc32_of(const void* bytes, size_t size, uint32 seed = 0);

#endif // DESKBAR_CHECKSUM_H
