// Path arithmetic shared by the storage classes. Every path these return is
// absolute, with its directory part canonical (no ".", "..", "//" or
// symbolic links) and its leaf as given.
#ifndef _PRIVATE_STORAGE_PATH_H
#define _PRIVATE_STORAGE_PATH_H

#include <string>
#include <string_view>

#include <SupportDefs.h>

namespace BPrivate {

status_t StatusFromErrno(int error);

// The leaf of the root directory: "/" is held as directory "/", leaf ".".
extern const char* const kRootLeaf;

// Splits path into its canonical parent directory and its leaf. The parent
// must exist; the leaf need not. With traverse, a symbolic link at path is
// followed to the end, and B_ENTRY_NOT_FOUND returned when it leads nowhere.
status_t ResolveEntryPath(std::string_view path, bool traverse,
	std::string* directory, std::string* leaf);

std::string JoinPath(std::string_view directory, std::string_view leaf);

// True for a name that is a single entry of a directory: not empty, no '/',
// not "." or "..".
bool IsPlainLeafName(std::string_view name);

} // namespace BPrivate

#endif // _PRIVATE_STORAGE_PATH_H
