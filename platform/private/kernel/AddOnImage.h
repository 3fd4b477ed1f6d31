// What a file must be before any of its code runs in this process: an ELF
// shared object of this machine (its class, byte order and machine type),
// and, when a symbol is asked for, one that exports that symbol as a
// function. The check reads the file's own bytes and trusts none of them:
// every offset and size is checked against the file before it is used.
#ifndef _PRIVATE_ADD_ON_IMAGE_H
#define _PRIVATE_ADD_ON_IMAGE_H

#include <stddef.h>

#include <string>

#include <SupportDefs.h>
#include <image.h>

namespace BPrivate {

// B_OK, or B_NOT_AN_EXECUTABLE (not a shared object of this machine) or
// B_MISSING_SYMBOL (no such function exported), with the reason. symbol may
// be NULL.
status_t CheckAddOnImage(const uint8* bytes, size_t size, const char* symbol,
	std::string* reason);
// The same for a file; B_ENTRY_NOT_FOUND when it cannot be opened, and
// B_NOT_AN_EXECUTABLE for anything but a regular file.
status_t CheckAddOnFile(const char* path, const char* symbol,
	std::string* reason);

// The loaded add-on image whose code (its executable segments) holds
// address, or -1 when none does. Async-signal-safe: a fatal signal's
// handler asks it. The ranges are recorded by load_add_on and dropped by
// the unload that ends the image.
image_id AddOnImageAt(const void* address);

} // namespace BPrivate

#endif // _PRIVATE_ADD_ON_IMAGE_H
