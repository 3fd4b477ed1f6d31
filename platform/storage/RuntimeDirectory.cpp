/*
 * Picks a directory that belongs to the current user and is closed to others: XDG_RUNTIME_DIR if
 * it passes the checks, otherwise one under /tmp.
 */
#include "RuntimeDirectory.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

bool
IsPrivateDirectory(const std::string& path, std::string* error)
{
	struct stat st;
	// lstat makes a symbolic link fail the directory test below, wherever it points.
	if (lstat(path.c_str(), &st) != 0) {
		*error = path + ": " + strerror(errno);
		return false;
	}
	if (!S_ISDIR(st.st_mode)) {
		*error = path + " is not a directory";
		return false;
	}
	if (st.st_uid != getuid()) {
		*error = path + " belongs to another user";
		return false;
	}
	// Mode 0750 leaves 050 under this mask and fails; 0700 leaves 0.
	if ((st.st_mode & 077) != 0) {
		*error = path + " is open to other users";
		return false;
	}
	return true;
}


bool
MakePrivateDirectory(const std::string& path, std::string* error)
{
	// An existing directory is accepted only if it passes the same checks.
	if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
		*error = path + ": " + strerror(errno);
		return false;
	}
	return IsPrivateDirectory(path, error);
}


std::string
UserRuntimeDirectory(std::string* error)
{
	std::string ignored;
	if (error == NULL)
		error = &ignored;

	const char* runtime = getenv("XDG_RUNTIME_DIR");
	if (runtime != NULL && runtime[0] == '/'
		&& IsPrivateDirectory(runtime, error))
		return runtime;

	std::string path = "/tmp/libbe-" + std::to_string(getuid());
	if (!MakePrivateDirectory(path, error))
		return std::string();
	return path;
}

} // namespace BPrivate
