/*
 * Keeps a directory as a resolved path together with the device and inode found there, without
 * holding it open. The SetTo variants end in the one that takes a path, and the constructors leave
 * its result for InitCheck. FindEntry checks the identity again before it looks up a name.
 */
#include <Directory.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include <Entry.h>
#include <Path.h>

#include "StoragePath.h"

using namespace BPrivate;


BDirectory::BDirectory() :
	fStatus(B_NO_INIT),
	fDevice(0),
	fInode(0)
{
}


BDirectory::BDirectory(const char* path) :
	BDirectory()
{
	SetTo(path);
}


BDirectory::BDirectory(const entry_ref* ref) :
	BDirectory()
{
	SetTo(ref);
}


BDirectory::BDirectory(const BEntry* entry) :
	BDirectory()
{
	SetTo(entry);
}


BDirectory::BDirectory(const BDirectory& other) = default;


BDirectory::~BDirectory() = default;


BDirectory& BDirectory::operator=(const BDirectory& other) = default;


status_t
BDirectory::SetTo(const char* path)
{
	// Comes first, so a failed SetTo never leaves the former directory in place.
	Unset();
	if (path == NULL || path[0] == '\0')
		return fStatus = B_BAD_VALUE;

	// Given NULL, realpath allocates the result with malloc, hence free as the deleter.
	std::unique_ptr<char, decltype(&free)> resolved(realpath(path, NULL),
		&free);
	if (!resolved)
		return fStatus = StatusFromErrno(errno);
	struct stat st;
	if (stat(resolved.get(), &st) != 0)
		return fStatus = StatusFromErrno(errno);
	if (!S_ISDIR(st.st_mode))
		return fStatus = B_NOT_A_DIRECTORY;

	fPath = resolved.get();
	fDevice = st.st_dev;
	fInode = st.st_ino;
	return fStatus = B_OK;
}


status_t
BDirectory::SetTo(const entry_ref* ref)
{
	// Traverses, so a ref to a symbolic link sets the directory it leads to.
	BEntry entry(ref, true);
	return SetTo(&entry);
}


status_t
BDirectory::SetTo(const BEntry* entry)
{
	if (entry == NULL) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	BPath path;
	status_t status = entry->GetPath(&path);
	if (status != B_OK) {
		Unset();
		return fStatus = status;
	}
	return SetTo(path.Path());
}


void
BDirectory::Unset()
{
	fStatus = B_NO_INIT;
	fPath.clear();
	fDevice = 0;
	fInode = 0;
}


status_t
BDirectory::InitCheck() const
{
	return fStatus;
}


status_t
BDirectory::FindEntry(const char* name, BEntry* entry, bool traverse) const
{
	if (entry == NULL)
		return B_BAD_VALUE;
	// Before the checks, so that the caller's entry holds nothing stale after a failure.
	entry->Unset();
	if (fStatus != B_OK)
		return fStatus;
	if (name == NULL || !IsPlainLeafName(name))
		return B_BAD_VALUE;
	// The limit includes the terminating null, so a name of exactly that length is too long.
	if (strlen(name) >= B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;

	// The path was this directory when we were set to it; if another one
	// has taken its place since, it is not the directory asked about.
	struct stat st;
	if (stat(fPath.c_str(), &st) != 0 || st.st_dev != fDevice
		|| st.st_ino != fInode)
		return B_ENTRY_NOT_FOUND;

	const std::string path = JoinPath(fPath, name);
	// A BEntry may be set to a name that does not exist, so existence is tested here; lstat lets a
	// dangling link count as present.
	if (lstat(path.c_str(), &st) != 0)
		return StatusFromErrno(errno);
	return entry->SetTo(path.c_str(), traverse);
}


bool
BDirectory::Contains(const char* name) const
{
	BEntry entry;
	// Any failure reads as false, an unset directory included.
	return FindEntry(name, &entry) == B_OK;
}


status_t
BDirectory::GetEntry(BEntry* entry) const
{
	if (entry == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		entry->Unset();
		return fStatus;
	}
	return entry->SetTo(fPath.c_str());
}
