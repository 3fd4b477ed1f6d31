#include "ItemStore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const uint32 kItemsWhat = 'dbIt';
static const off_t kMaxFileSize = 4 * 1024 * 1024;


static std::string
errno_text(const std::string& what)
{
	return what + ": " + strerror(errno);
}


static bool
make_directories(const std::string& path)
{
	for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
		std::string part = path.substr(0, slash);
		if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
			return false;
		if (slash == std::string::npos)
			return true;
	}
}


ItemStore::ItemStore(const std::string& directory)
	:
	fDirectory(directory),
	fPath(directory + "/items")
{
}


std::string
ItemStore::DefaultDirectory()
{
	const char* config = getenv("XDG_CONFIG_HOME");
	if (config != NULL && config[0] == '/')
		return std::string(config) + "/deskbar";
	const char* home = getenv("HOME");
	if (home == NULL || home[0] != '/')
		home = "/tmp";
	return std::string(home) + "/.config/deskbar";
}


void
ItemStore::Load(std::vector<StoredItem>* items,
	std::vector<std::string>* problems) const
{
	items->clear();

	int fd = open(fPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0) {
		if (errno != ENOENT)
			problems->push_back(errno_text(fPath));
		return;
	}

	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
		|| st.st_size > kMaxFileSize) {
		close(fd);
		problems->push_back(fPath + ": not a readable items file");
		return;
	}

	std::string bytes(st.st_size, '\0');
	ssize_t got = st.st_size > 0 ? read(fd, bytes.data(), bytes.size()) : 0;
	close(fd);
	if (got != st.st_size) {
		problems->push_back(fPath + ": short read");
		return;
	}

	BMessage list;
	if (list.Unflatten(bytes.data(), bytes.size()) != B_OK
		|| list.what != kItemsWhat) {
		problems->push_back(fPath + ": damaged, not an items file");
		return;
	}

	BMessage item;
	for (int32 i = 0; list.FindMessage("item", i, &item) == B_OK; i++) {
		StoredItem stored;
		const char* path;
		if (item.FindString("path", &path) != B_OK || path[0] != '/'
			|| item.FindMessage("archive", &stored.archive) != B_OK) {
			problems->push_back(fPath + ": item " + std::to_string(i)
				+ " is damaged");
			continue;
		}
		stored.path = path;
		items->push_back(std::move(stored));
	}
}


status_t
ItemStore::Save(const std::vector<StoredItem>& items, std::string* error)
{
	BMessage list(kItemsWhat);
	for (const StoredItem& stored : items) {
		BMessage item;
		item.AddString("path", stored.path.c_str());
		item.AddMessage("archive", &stored.archive);
		list.AddMessage("item", &item);
	}

	std::string bytes(list.FlattenedSize(), '\0');
	if (list.Flatten(bytes.data(), bytes.size()) != B_OK) {
		*error = "cannot flatten the item list";
		return B_ERROR;
	}
	if (bytes == fLastWritten)
		return B_OK;

	if (!make_directories(fDirectory)) {
		*error = errno_text(fDirectory);
		return B_IO_ERROR;
	}

	std::string temporary = fPath + ".XXXXXX";
	int fd = mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0) {
		*error = errno_text(temporary);
		return B_IO_ERROR;
	}

	bool written = write(fd, bytes.data(), bytes.size())
			== (ssize_t)bytes.size()
		&& fsync(fd) == 0;
	written = close(fd) == 0 && written;
	if (!written || rename(temporary.c_str(), fPath.c_str()) != 0) {
		*error = errno_text(fPath);
		unlink(temporary.c_str());
		return B_IO_ERROR;
	}

	// The rename itself is durable only once the directory is synced.
	int directory = open(fDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (directory >= 0) {
		fsync(directory);
		close(directory);
	}

	fLastWritten = std::move(bytes);
	return B_OK;
}
