/*
 * Turns path text into a canonical directory and a leaf, the form that entries and paths are built
 * on. ResolveEntryPath lets realpath handle the whole path if it must exist, or just the parent if
 * the last component is to stay as given. JoinPath puts the two parts together again, and the "."
 * leaf that stands for the root vanishes in the process.
 */
#include "StoragePath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <StorageDefs.h>

namespace BPrivate {

const char* const kRootLeaf = ".";


status_t
StatusFromErrno(int error)
{
	switch (error) {
		case 0:
			return B_OK;
		case ENOENT:
			return B_ENTRY_NOT_FOUND;
		case ENOTDIR:
			return B_NOT_A_DIRECTORY;
		case EISDIR:
			return B_IS_A_DIRECTORY;
		case EACCES:
		case EPERM:
			return B_PERMISSION_DENIED;
		case ELOOP:
			return B_LINK_LIMIT;
		case ENAMETOOLONG:
			return B_NAME_TOO_LONG;
		case ENOMEM:
			return B_NO_MEMORY;
		case EEXIST:
			return B_FILE_EXISTS;
		case EINVAL:
			return B_BAD_VALUE;
		case EMFILE:
		case ENFILE:
			return B_NO_MORE_FDS;
		case EBUSY:
			return B_BUSY;
		case ENOSPC:
			return B_DEVICE_FULL;
		case EROFS:
			return B_READ_ONLY_DEVICE;
		default:
			return B_IO_ERROR;
	}
}


// "/usr" and "lib" give "/usr/lib", and "/" and "usr" give "/usr" without a doubled slash. An
// empty directory counts as the root, so "" and "usr" also give "/usr".
std::string
JoinPath(std::string_view directory, std::string_view leaf)
{
	if (leaf.empty() || leaf == kRootLeaf)
		return std::string(directory);
	std::string result(directory);
	if (result.empty() || result.back() != '/')
		result += '/';
	result += leaf;
	return result;
}


bool
IsPlainLeafName(std::string_view name)
{
	return !name.empty() && name != "." && name != ".."
		&& name.find('/') == std::string_view::npos;
}


static status_t
CanonicalPath(const std::string& path, std::string* canonical)
{
	// With a null buffer realpath allocates the result itself, and it has to be released with
	// free.
	std::unique_ptr<char, decltype(&free)> resolved(
		realpath(path.c_str(), NULL), &free);
	if (!resolved)
		return StatusFromErrno(errno);
	*canonical = resolved.get();
	return B_OK;
}


// A canonical path is split at its last slash; the root keeps itself as
// directory so that every entry, the root included, has one.
static void
SplitCanonical(const std::string& canonical, std::string* directory,
	std::string* leaf)
{
	size_t slash = canonical.rfind('/');
	if (canonical == "/" || slash == std::string::npos) {
		*directory = "/";
		*leaf = kRootLeaf;
		return;
	}
	*directory = slash == 0 ? "/" : canonical.substr(0, slash);
	*leaf = canonical.substr(slash + 1);
}


// Writes directory and leaf only on success. Relative paths are resolved against the working
// directory of the process.
status_t
ResolveEntryPath(std::string_view pathView, bool traverse,
	std::string* directory, std::string* leaf)
{
	if (pathView.empty() || directory == NULL || leaf == NULL)
		return B_BAD_VALUE;
	if (pathView.size() >= B_PATH_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	std::string path(pathView);

	struct stat st;
	// Only a link in last place needs this branch, as realpath resolves those before it anyway. A
	// link whose target is missing fails here.
	if (traverse && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
		std::string canonical;
		status_t status = CanonicalPath(path, &canonical);
		if (status != B_OK)
			return status;
		SplitCanonical(canonical, directory, leaf);
		return B_OK;
	}

	// Without a trailing slash and with an ordinary last component, the leaf
	// is taken as it is (it may be missing, or a link not to follow); every
	// other form names a directory that must exist.
	size_t end = path.find_last_not_of('/');
	bool trailingSlash = end != std::string::npos && end + 1 < path.size();
	size_t slash = end == std::string::npos ? std::string::npos
											: path.rfind('/', end);
	size_t start = slash == std::string::npos ? 0 : slash + 1;
	std::string last = end == std::string::npos
		? std::string()
		: path.substr(start, end - start + 1);

	if (trailingSlash || !IsPlainLeafName(last)) {
		std::string canonical;
		status_t status = CanonicalPath(path, &canonical);
		if (status != B_OK)
			return status;
		SplitCanonical(canonical, directory, leaf);
		return B_OK;
	}
	if (last.size() >= B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;

	std::string parent;
	// "foo" has no slash and lies in the working directory; "/foo" has its slash at 0, where the
	// substring would be empty.
	if (slash == std::string::npos)
		parent = ".";
	else if (slash == 0)
		parent = "/";
	else
		parent = path.substr(0, slash);

	std::string canonical;
	status_t status = CanonicalPath(parent, &canonical);
	if (status != B_OK)
		return status;
	if (stat(canonical.c_str(), &st) != 0)
		return StatusFromErrno(errno);
	// realpath also succeeds for a regular file, so a path such as "file/x" is only caught here.
	if (!S_ISDIR(st.st_mode))
		return B_NOT_A_DIRECTORY;
	*directory = canonical;
	*leaf = last;
	return B_OK;
}

} // namespace BPrivate
