/*
 * Holds one absolute path as text, together with the status of the last attempt to set it. The
 * setters lead to SetTo(path, leaf, normalize), directly or by way of a BEntry, which joins the
 * parts and consults the file system only if asked to or if the text is not already absolute and
 * plain. A failed setter leaves fPath empty, and Path and Leaf then return null.
 */
#include <Path.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <Directory.h>
#include <Entry.h>

#include "StoragePath.h"

using namespace BPrivate;


// A path is kept as given only when it is already absolute and plain;
// anything else is resolved against the file system.
static bool
NeedsNormalizing(const std::string& path)
{
	if (path.empty() || path[0] != '/')
		return true;
	// The size test spares "/", whose only slash is not a trailing one.
	if (path.size() > 1 && path.back() == '/')
		return true;
	return path.find("//") != std::string::npos
		|| path.find("/./") != std::string::npos
		|| path.find("/../") != std::string::npos || path.ends_with("/.")
		|| path.ends_with("/..");
}


BPath::BPath() :
	fStatus(B_NO_INIT)
{
}


BPath::BPath(const char* path, const char* leaf, bool normalize) :
	fStatus(B_NO_INIT)
{
	SetTo(path, leaf, normalize);
}


BPath::BPath(const BDirectory* directory, const char* leaf, bool normalize) :
	fStatus(B_NO_INIT)
{
	SetTo(directory, leaf, normalize);
}


BPath::BPath(const BEntry* entry) :
	fStatus(B_NO_INIT)
{
	SetTo(entry);
}


BPath::BPath(const entry_ref* ref) :
	fStatus(B_NO_INIT)
{
	SetTo(ref);
}


BPath::BPath(const BPath& other) = default;


BPath::~BPath() = default;


BPath& BPath::operator=(const BPath& other) = default;


bool
BPath::operator==(const BPath& other) const
{
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus != B_OK && other.fStatus != B_OK;
	return fPath == other.fPath;
}


bool
BPath::operator!=(const BPath& other) const
{
	return !(*this == other);
}


status_t
BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
	if (path == NULL) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	// The parts are copied before Unset because path or leaf may point into this object's own
	// fPath.
	std::string full(path);
	if (leaf != NULL) {
		// Only a relative leaf can be appended; an absolute one fails and clears the path.
		if (leaf[0] == '/') {
			Unset();
			return fStatus = B_BAD_VALUE;
		}
		full = JoinPath(full, leaf);
	}
	Unset();
	if (full.empty())
		return fStatus = B_BAD_VALUE;
	if (full.size() >= B_PATH_NAME_LENGTH)
		return fStatus = B_NAME_TOO_LONG;

	if (normalize || NeedsNormalizing(full)) {
		std::string directory, name;
		// Links in the directory part are resolved, but a link as last component is kept. That
		// component may be missing, though its directory must exist.
		status_t status = ResolveEntryPath(full, false, &directory, &name);
		if (status != B_OK)
			return fStatus = status;
		full = JoinPath(directory, name);
	}
	fPath = full;
	return fStatus = B_OK;
}


status_t
BPath::SetTo(const BDirectory* directory, const char* leaf, bool normalize)
{
	if (directory == NULL || directory->InitCheck() != B_OK) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	const std::string base = directory->fPath;
	return SetTo(base.c_str(), leaf, normalize);
}


status_t
BPath::SetTo(const BEntry* entry)
{
	if (entry == NULL) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	// GetPath fills a separate object, whose own status is B_NO_INIT after a failure; the entry's
	// more exact error is then stored over it.
	BPath result;
	status_t status = entry->GetPath(&result);
	*this = result;
	return fStatus = status;
}


status_t
BPath::SetTo(const entry_ref* ref)
{
	if (ref == NULL) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	BEntry entry(ref);
	return SetTo(&entry);
}


void
BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}


status_t
BPath::InitCheck() const
{
	return fStatus;
}


// On an unset path this fails without touching the stored error. Otherwise a failure loses the old
// path, since SetTo clears it, and a null path keeps it as it is.
status_t
BPath::Append(const char* path, bool normalize)
{
	if (fStatus != B_OK)
		return B_BAD_VALUE;
	const std::string base = fPath;
	return SetTo(base.c_str(), path, normalize);
}


status_t
BPath::GetParent(BPath* parent) const
{
	if (parent == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		parent->Unset();
		return fStatus;
	}
	if (fPath == "/") {
		parent->Unset();
		return B_ENTRY_NOT_FOUND;
	}
	// In "/home/x" the last slash is at 5, which gives "/home". In "/home" it is at 0, where the
	// substring would be empty, so the root is named outright.
	size_t slash = fPath.rfind('/');
	const std::string directory = slash == 0 ? "/" : fPath.substr(0, slash);
	return parent->SetTo(directory.c_str());
}


const char*
BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : NULL;
}


// For "/home/x" the result points at "x", for "/" at the terminator, giving an empty string. The
// pointer leads into fPath and lasts only until the path changes.
const char*
BPath::Leaf() const
{
	if (fStatus != B_OK)
		return NULL;
	return fPath.c_str() + fPath.rfind('/') + 1;
}
