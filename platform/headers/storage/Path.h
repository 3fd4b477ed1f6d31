// An absolute path in the file system as a value. Normalizing resolves ".",
// ".." and symbolic links of the directories, which must then exist; the
// leaf may be missing.
#ifndef _PATH_H
#define _PATH_H

#include <string>

#include <StorageDefs.h>

class BDirectory;
class BEntry;
struct entry_ref;

class BPath {
public:
	BPath();
	BPath(const char* path, const char* leaf = NULL, bool normalize = false);
	BPath(const BDirectory* directory, const char* leaf = NULL,
		bool normalize = false);
	BPath(const BEntry* entry);
	BPath(const entry_ref* ref);
	BPath(const BPath& other);
	~BPath();

	BPath& operator=(const BPath& other);
	bool operator==(const BPath& other) const;
	bool operator!=(const BPath& other) const;

	status_t SetTo(const char* path, const char* leaf = NULL,
		bool normalize = false);
	status_t SetTo(const BDirectory* directory, const char* leaf = NULL,
		bool normalize = false);
	status_t SetTo(const BEntry* entry);
	status_t SetTo(const entry_ref* ref);
	void Unset();
	status_t InitCheck() const;

	status_t Append(const char* path, bool normalize = false);
	status_t GetParent(BPath* path) const;

	// NULL when the path is not initialized.
	const char* Path() const;
	const char* Leaf() const;

private:
	status_t fStatus;
	std::string fPath;
};

#endif // _PATH_H
