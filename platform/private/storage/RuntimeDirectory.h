// The user's own directory for sockets and locks, shared by everything in
// the platform that must meet other processes of the same user there.
#ifndef _PRIVATE_RUNTIME_DIRECTORY_H
#define _PRIVATE_RUNTIME_DIRECTORY_H

#include <string>

namespace BPrivate {

// $XDG_RUNTIME_DIR when it names a private directory of this user, else
// /tmp/libbe-<uid>, made when missing. Empty on failure, the reason in
// error.
std::string UserRuntimeDirectory(std::string* error);

// A directory is private when it is a real directory (not a link to one),
// owned by this user, and closed to everybody else.
bool IsPrivateDirectory(const std::string& path, std::string* error);
// Makes path 0700 when it is missing, then checks that it is private.
bool MakePrivateDirectory(const std::string& path, std::string* error);

} // namespace BPrivate

#endif // _PRIVATE_RUNTIME_DIRECTORY_H
