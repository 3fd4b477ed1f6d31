// entry_ref names a file by the device and inode of the directory that holds
// it plus its leaf name; two refs are equal when those three are. On Linux a
// ref also remembers the absolute path of that directory, which is how an
// entry is found again; a ref whose directory has since been replaced by
// another one at the same path no longer resolves.
//
// BEntry is one location in the file system, which need not exist (its
// parent directory must). With traverse, a symbolic link at the location is
// followed to what it names, and a link to nothing is an error. A BEntry is
// a value: it holds no descriptor and is not shared between threads.
#ifndef _ENTRY_H
#define _ENTRY_H

#include <string>

#include <StorageDefs.h>

class BDirectory;
class BPath;

struct entry_ref {
	entry_ref();
	entry_ref(dev_t device, ino_t directory, const char* name);
	entry_ref(const entry_ref& other);
	~entry_ref();

	entry_ref& operator=(const entry_ref& other);

	status_t set_name(const char* name);

	// The absolute path of the directory that holds the entry, or NULL for a
	// ref that was built from numbers alone.
	const char* directory_path() const;
	status_t set_directory_path(const char* path);

	bool operator==(const entry_ref& other) const;
	bool operator!=(const entry_ref& other) const;
	bool operator<(const entry_ref& other) const;

	dev_t device;
	ino_t directory;
	char* name;

private:
	char* fDirectoryPath;
};

class BEntry {
public:
	BEntry();
	BEntry(const char* path, bool traverse = false);
	BEntry(const entry_ref* ref, bool traverse = false);
	BEntry(const BDirectory* directory, const char* path,
		bool traverse = false);
	BEntry(const BEntry& other);
	~BEntry();

	BEntry& operator=(const BEntry& other);
	bool operator==(const BEntry& other) const;
	bool operator!=(const BEntry& other) const;

	status_t SetTo(const char* path, bool traverse = false);
	status_t SetTo(const entry_ref* ref, bool traverse = false);
	status_t SetTo(const BDirectory* directory, const char* path,
		bool traverse = false);
	void Unset();
	status_t InitCheck() const;

	bool Exists() const;
	bool IsFile() const;
	bool IsDirectory() const;
	bool IsSymLink() const;

	status_t GetRef(entry_ref* ref) const;
	status_t GetPath(BPath* path) const;
	status_t GetParent(BEntry* entry) const;
	status_t GetParent(BDirectory* directory) const;
	// buffer holds at least B_FILE_NAME_LENGTH bytes.
	status_t GetName(char* buffer) const;

private:
	status_t _SetToPath(const std::string& path, bool traverse);
	std::string _Path() const;

	status_t fStatus;
	entry_ref fRef;
};

#endif // _ENTRY_H
