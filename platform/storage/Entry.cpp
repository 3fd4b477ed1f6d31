/*
 * Identifies file system entries by the device and inode of their directory plus a leaf name, with
 * the directory's path kept beside them as the way back. The BEntry setters reduce their arguments
 * to one path and pass it to _SetToPath, which resolves it, stats the directory and fills fRef.
 * fRef is filled only together with a status of B_OK, so readers test fStatus before they build a
 * path from it. The type queries ask the file system anew on each call, so a valid BEntry may name
 * something that does not exist.
 */
#include <Entry.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <Directory.h>
#include <Path.h>

#include "StoragePath.h"

using namespace BPrivate;


// A null result means either a null text or a failed allocation. Callers that know the text was
// set, such as GetRef, can therefore test the copy for null.
static char*
DuplicateOrNull(const char* text)
{
	return text != NULL ? strdup(text) : NULL;
}


// #pragma mark - entry_ref


entry_ref::entry_ref() :
	device(0),
	directory(0),
	name(NULL),
	fDirectoryPath(NULL)
{
}


entry_ref::entry_ref(dev_t dev, ino_t dir, const char* leaf) :
	device(dev),
	directory(dir),
	name(DuplicateOrNull(leaf)),
	fDirectoryPath(NULL)
{
}


// Both strings are duplicated because each entry_ref frees its own; shared pointers would be freed
// twice.
entry_ref::entry_ref(const entry_ref& other) :
	device(other.device),
	directory(other.directory),
	name(DuplicateOrNull(other.name)),
	fDirectoryPath(DuplicateOrNull(other.fDirectoryPath))
{
}


entry_ref::~entry_ref()
{
	free(name);
	free(fDirectoryPath);
}


entry_ref&
entry_ref::operator=(const entry_ref& other)
{
	if (this == &other)
		return *this;
	char* newName = DuplicateOrNull(other.name);
	char* newPath = DuplicateOrNull(other.fDirectoryPath);
	free(name);
	free(fDirectoryPath);
	device = other.device;
	directory = other.directory;
	name = newName;
	fDirectoryPath = newPath;
	return *this;
}


status_t
entry_ref::set_name(const char* newName)
{
	char* copy = NULL;
	if (newName != NULL) {
		// Copying before freeing keeps the old name when memory runs out, and lets newName point
		// into the current name.
		copy = strdup(newName);
		if (copy == NULL)
			return B_NO_MEMORY;
	}
	free(name);
	name = copy;
	return B_OK;
}


// The pointer stays owned by the ref and dies with the next assignment, set_directory_path or
// destruction.
const char*
entry_ref::directory_path() const
{
	return fDirectoryPath;
}


status_t
entry_ref::set_directory_path(const char* path)
{
	// A relative path would change meaning with the working directory. The empty string fails this
	// test too, while null is accepted and clears the path.
	if (path != NULL && path[0] != '/')
		return B_BAD_VALUE;
	char* copy = NULL;
	if (path != NULL) {
		copy = strdup(path);
		if (copy == NULL)
			return B_NO_MEMORY;
	}
	free(fDirectoryPath);
	fDirectoryPath = copy;
	return B_OK;
}


bool
entry_ref::operator==(const entry_ref& other) const
{
	// The directory path only helps to find the entry; the same directory
	// reached along another path is still the same directory.
	if (device != other.device || directory != other.directory)
		return false;
	// strcmp cannot take null: two nameless refs in one directory are equal, a nameless and a
	// named one are not.
	if (name == NULL || other.name == NULL)
		return name == other.name;
	return strcmp(name, other.name) == 0;
}


bool
entry_ref::operator!=(const entry_ref& other) const
{
	return !(*this == other);
}


// Orders by device, then directory, then name, the same fields operator== compares, so two refs
// are equal exactly when neither is less. A null name sorts before any other.
bool
entry_ref::operator<(const entry_ref& other) const
{
	if (device != other.device)
		return device < other.device;
	if (directory != other.directory)
		return directory < other.directory;
	if (name == NULL || other.name == NULL)
		return name == NULL && other.name != NULL;
	return strcmp(name, other.name) < 0;
}


// #pragma mark - BEntry


BEntry::BEntry() :
	fStatus(B_NO_INIT)
{
}


// A constructor returns no status, so its outcome has to be read from InitCheck.
BEntry::BEntry(const char* path, bool traverse) :
	fStatus(B_NO_INIT)
{
	SetTo(path, traverse);
}


BEntry::BEntry(const entry_ref* ref, bool traverse) :
	fStatus(B_NO_INIT)
{
	SetTo(ref, traverse);
}


BEntry::BEntry(const BDirectory* directory, const char* path, bool traverse) :
	fStatus(B_NO_INIT)
{
	SetTo(directory, path, traverse);
}


BEntry::BEntry(const BEntry& other) = default;


BEntry::~BEntry() = default;


BEntry& BEntry::operator=(const BEntry& other) = default;


bool
BEntry::operator==(const BEntry& other) const
{
	// Two entries that are not set count as equal, even when they failed with different errors.
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus != B_OK && other.fStatus != B_OK;
	return fRef == other.fRef;
}


bool
BEntry::operator!=(const BEntry& other) const
{
	return !(*this == other);
}


status_t
BEntry::SetTo(const char* path, bool traverse)
{
	Unset();
	if (path == NULL)
		return fStatus = B_BAD_VALUE;
	return _SetToPath(path, traverse);
}


status_t
BEntry::SetTo(const entry_ref* refToUse, bool traverse)
{
	if (refToUse == NULL) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	// A copy first: the ref may be one that Unset is about to free.
	const entry_ref copy(*refToUse);
	const entry_ref* ref = &copy;
	Unset();
	if (ref->name == NULL)
		return fStatus = B_BAD_VALUE;
	// Names such as ".." or "a/b" would lead out of the ref's directory. The root's "." is not a
	// plain leaf name either, so it needs its own exception.
	if (strcmp(ref->name, kRootLeaf) != 0 && !IsPlainLeafName(ref->name))
		return fStatus = B_BAD_VALUE;
	const char* directoryPath = ref->directory_path();
	if (directoryPath == NULL)
		return fStatus = B_ENTRY_NOT_FOUND;

	// Only the directory the ref was made in will do; another one that now
	// sits at the same path is a different place.
	struct stat st;
	if (stat(directoryPath, &st) != 0)
		return fStatus = StatusFromErrno(errno);
	if (!S_ISDIR(st.st_mode) || st.st_dev != ref->device
		|| st.st_ino != ref->directory)
		return fStatus = B_ENTRY_NOT_FOUND;

	// JoinPath drops a "." leaf, so the root's ref, "/" with ".", becomes "/" again.
	return _SetToPath(JoinPath(directoryPath, ref->name), traverse);
}


status_t
BEntry::SetTo(const BDirectory* directory, const char* path, bool traverse)
{
	Unset();
	if (path == NULL)
		return fStatus = B_BAD_VALUE;
	// An absolute path does not depend on the directory, which may then be null or unset.
	if (path[0] == '/')
		return _SetToPath(path, traverse);
	if (directory == NULL || directory->InitCheck() != B_OK)
		return fStatus = B_BAD_VALUE;
	// An empty path names the directory itself, since JoinPath returns its first part unchanged
	// for an empty leaf.
	return _SetToPath(JoinPath(directory->fPath, path), traverse);
}


// Callers have already run Unset, so an early return leaves fRef empty beside the error. The leaf
// itself need not exist, but its directory must.
status_t
BEntry::_SetToPath(const std::string& path, bool traverse)
{
	std::string directoryPath, leaf;
	status_t status = ResolveEntryPath(path, traverse, &directoryPath, &leaf);
	if (status != B_OK)
		return fStatus = status;

	struct stat st;
	if (stat(directoryPath.c_str(), &st) != 0)
		return fStatus = StatusFromErrno(errno);

	fRef = entry_ref(st.st_dev, st.st_ino, leaf.c_str());
	// The entry_ref constructor cannot report a failed copy, so the name is checked here. A
	// half-filled ref is dropped to keep B_OK and a complete fRef together.
	if (fRef.name == NULL
		|| fRef.set_directory_path(directoryPath.c_str()) != B_OK) {
		fRef = entry_ref();
		return fStatus = B_NO_MEMORY;
	}
	return fStatus = B_OK;
}


void
BEntry::Unset()
{
	fRef = entry_ref();
	fStatus = B_NO_INIT;
}


status_t
BEntry::InitCheck() const
{
	return fStatus;
}


// Needs fStatus to be B_OK: on an empty ref both pointers are null, and JoinPath cannot build a
// view from null. The queries below rely on && to test the status first.
std::string
BEntry::_Path() const
{
	return JoinPath(fRef.directory_path(), fRef.name);
}


bool
BEntry::Exists() const
{
	struct stat st;
	return fStatus == B_OK && lstat(_Path().c_str(), &st) == 0;
}


bool
BEntry::IsFile() const
{
	struct stat st;
	// lstat looks at the link and not its target, so a link to a regular file is no file here,
	// only a symlink.
	return fStatus == B_OK && lstat(_Path().c_str(), &st) == 0
		&& S_ISREG(st.st_mode);
}


bool
BEntry::IsDirectory() const
{
	struct stat st;
	return fStatus == B_OK && lstat(_Path().c_str(), &st) == 0
		&& S_ISDIR(st.st_mode);
}


bool
BEntry::IsSymLink() const
{
	struct stat st;
	return fStatus == B_OK && lstat(_Path().c_str(), &st) == 0
		&& S_ISLNK(st.st_mode);
}


status_t
BEntry::GetRef(entry_ref* ref) const
{
	if (ref == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	*ref = fRef;
	// fRef has a name whenever the status is B_OK, so a null one here means the copy failed.
	return ref->name != NULL ? B_OK : B_NO_MEMORY;
}


status_t
BEntry::GetPath(BPath* path) const
{
	if (path == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		path->Unset();
		return fStatus;
	}
	// This can still fail for a valid entry, for example when directory and leaf together reach
	// B_PATH_NAME_LENGTH.
	return path->SetTo(_Path().c_str());
}


status_t
BEntry::GetParent(BEntry* entry) const
{
	if (entry == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		entry->Unset();
		return fStatus;
	}
	// The root is stored as its own directory, so without this test it would be returned as its
	// own parent.
	if (strcmp(fRef.name, kRootLeaf) == 0) {
		entry->Unset();
		return B_ENTRY_NOT_FOUND;
	}
	return entry->SetTo(fRef.directory_path());
}


status_t
BEntry::GetParent(BDirectory* directory) const
{
	if (directory == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		directory->Unset();
		return fStatus;
	}
	if (strcmp(fRef.name, kRootLeaf) == 0) {
		directory->Unset();
		return B_ENTRY_NOT_FOUND;
	}
	return directory->SetTo(fRef.directory_path());
}


// The buffer must have room for B_FILE_NAME_LENGTH bytes, terminator included. A name that is too
// long leaves it untouched, while an unset entry empties it.
status_t
BEntry::GetName(char* buffer) const
{
	if (buffer == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		buffer[0] = '\0';
		return fStatus;
	}
	// The root's leaf is held as "." but has no name of its own.
	const char* leaf = strcmp(fRef.name, kRootLeaf) == 0 ? "/" : fRef.name;
	size_t length = strlen(leaf);
	if (length >= B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	memcpy(buffer, leaf, length + 1);
	return B_OK;
}
