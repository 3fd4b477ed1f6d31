// A directory of the file system, found by path or by ref. FindEntry looks
// only in this directory, under exactly the name given: no search path, no
// current directory, no relative paths.
#ifndef _DIRECTORY_H
#define _DIRECTORY_H

#include <string>

#include <StorageDefs.h>

class BEntry;
class BPath;
struct entry_ref;

class BDirectory {
public:
	BDirectory();
	BDirectory(const char* path);
	BDirectory(const entry_ref* ref);
	BDirectory(const BEntry* entry);
	BDirectory(const BDirectory& other);
	~BDirectory();

	BDirectory& operator=(const BDirectory& other);

	status_t SetTo(const char* path);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	void Unset();
	status_t InitCheck() const;

	// B_OK with entry set when this directory holds an entry named exactly
	// name; B_BAD_VALUE for a name with a '/', "." or ".."; with traverse a
	// symbolic link is followed, and one that leads nowhere is not found.
	status_t FindEntry(const char* name, BEntry* entry,
		bool traverse = false) const;
	bool Contains(const char* name) const;

	status_t GetEntry(BEntry* entry) const;

private:
	friend class BEntry;
	friend class BPath;

	status_t fStatus;
	std::string fPath;
	dev_t fDevice;
	ino_t fInode;
};

#endif // _DIRECTORY_H
