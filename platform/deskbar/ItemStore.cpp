#include "ItemStore.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>


// No name a person gives a file of their own: see _RemoveStaleTemporaries.
static const char kTemporaryPrefix[] = ".items.saving-";
static const size_t kTemporaryRandom = 6;
static const char kDamagedInfix[] = ".damaged-";


static std::string
errno_text(const std::string& what)
{
	return what + ": " + strerror(errno);
}


static bool
make_directories(const std::string& path)
{
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		std::string part = path.substr(0, slash);
		if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
			return false;
		if (slash == std::string::npos)
			return true;
	}
}


// As ssh does for its files: ours, and nobody else may write to it.
static bool
check_own(const std::string& path, const struct stat& st, std::string* error)
{
	if (st.st_uid != geteuid()) {
		*error = path + " belongs to uid " + std::to_string(st.st_uid)
			+ ", not to this user (uid " + std::to_string(geteuid())
			+ "); refusing to use it";
		return false;
	}
	if ((st.st_mode & 022) != 0) {
		char mode[8];
		snprintf(mode, sizeof(mode), "%04o", (unsigned)(st.st_mode & 07777));
		*error = path + " can be written by other users (mode " + mode
			+ "); refusing to use it (chmod go-w fixes that)";
		return false;
	}
	return true;
}


ItemStore::ItemStore(const std::string& directory) :
	fDirectory(directory),
	fPath(directory + "/items"),
	fBackupPath(directory + "/items.bak"),
	fLockFd(-1),
	fDirectoryLockFd(-1),
	fReadOnly(false),
	fMainIsGood(false)
{
}


ItemStore::~ItemStore()
{
	if (fLockFd >= 0)
		close(fLockFd);
	if (fDirectoryLockFd >= 0)
		close(fDirectoryLockFd);
}


static bool
is_read_only_error(int error)
{
	return error == EROFS || error == EACCES || error == EPERM;
}


status_t
ItemStore::_OpenReadOnly(const std::string& why)
{
	fReadOnly = true;
	fprintf(stderr,
		"deskbar: %s; the saved items are shown, but changes to them will "
		"not be saved\n",
		why.c_str());
	return B_OK;
}


std::string
ItemStore::DefaultDirectory(std::string* error)
{
	const char* config = getenv("XDG_CONFIG_HOME");
	if (config != NULL && config[0] == '/')
		return std::string(config) + "/deskbar";

	const char* home = getenv("HOME");
	if (home != NULL && home[0] == '/')
		return std::string(home) + "/.config/deskbar";

	// Never a shared place such as /tmp: another user could be there first.
	struct passwd entry, *found = NULL;
	std::vector<char> buffer(16384);
	if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0
		&& found != NULL && found->pw_dir != NULL && found->pw_dir[0] == '/')
		return std::string(found->pw_dir) + "/.config/deskbar";

	*error = "no home directory: HOME and XDG_CONFIG_HOME are unset and uid "
		+ std::to_string(geteuid()) + " has no home in the password database";
	return std::string();
}


status_t
ItemStore::Open(std::string* error)
{
	if (fDirectory.empty() || fDirectory[0] != '/') {
		*error = "the config directory \"" + fDirectory + "\" is not absolute";
		return B_BAD_VALUE;
	}
	if (!make_directories(fDirectory)) {
		// Nothing was ever saved where nothing can be written: an empty
		// tray, and the runtime directory's lock keeps services apart.
		if (is_read_only_error(errno))
			return _OpenReadOnly(errno_text(fDirectory));
		*error = errno_text(fDirectory);
		return B_IO_ERROR;
	}

	struct stat st;
	if (lstat(fDirectory.c_str(), &st) != 0) {
		*error = errno_text(fDirectory);
		return B_IO_ERROR;
	}
	if (!S_ISDIR(st.st_mode)) {
		*error = fDirectory + " is not a directory; refusing to use it";
		return B_NOT_A_DIRECTORY;
	}
	if (!check_own(fDirectory, st, error))
		return B_PERMISSION_DENIED;

	// Whoever may write to the parent can swap the directory for theirs,
	// unless the sticky bit keeps them to their own entries. A parent open
	// to the user's group is common (a group of one's own) and let be.
	std::string parent = fDirectory.substr(0, fDirectory.rfind('/'));
	if (parent.empty())
		parent = "/";
	if (stat(parent.c_str(), &st) == 0
		&& ((st.st_uid != geteuid() && st.st_uid != 0)
			|| ((st.st_mode & 002) != 0 && (st.st_mode & S_ISVTX) == 0))) {
		*error = parent
			+ " can be changed by other users; refusing to keep "
			  "items in it";
		return B_PERMISSION_DENIED;
	}

	if (lstat(fPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)
		&& !check_own(fPath, st, error))
		return B_PERMISSION_DENIED;

	// The directory itself is locked whether or not it can be written, so
	// that a service that can write and one that cannot never both run.
	std::string lockPath = fDirectory + "/lock";
	fDirectoryLockFd = open(fDirectory.c_str(),
		O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
	if (fDirectoryLockFd < 0) {
		*error = errno_text(fDirectory);
		return B_IO_ERROR;
	}
	if (flock(fDirectoryLockFd, LOCK_EX | LOCK_NB) != 0) {
		*error = "another deskbar is already running (it holds " + fDirectory
			+ ")";
		return B_BUSY;
	}
	fLockFd = open(lockPath.c_str(),
		O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
	if (fLockFd < 0) {
		if (is_read_only_error(errno))
			return _OpenReadOnly(errno_text(lockPath));
		*error = errno_text(lockPath);
		return B_IO_ERROR;
	}
	// The lock file too, for a service of before the directory's lock.
	if (flock(fLockFd, LOCK_EX | LOCK_NB) != 0) {
		*error = "another deskbar is already running (it holds " + lockPath
			+ ")";
		return B_BUSY;
	}

	_RemoveStaleTemporaries();
	return B_OK;
}


void
ItemStore::_RemoveStaleTemporaries()
{
	DIR* directory = opendir(fDirectory.c_str());
	if (directory == NULL)
		return;
	size_t prefix = strlen(kTemporaryPrefix);
	while (struct dirent* entry = readdir(directory)) {
		std::string name = entry->d_name;
		if (name.size() != prefix + kTemporaryRandom
			|| name.compare(0, prefix, kTemporaryPrefix) != 0)
			continue;
		// What a save makes: the user's, private, a regular file.
		struct stat st;
		if (fstatat(dirfd(directory), name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
				!= 0
			|| !S_ISREG(st.st_mode) || st.st_uid != geteuid()
			|| (st.st_mode & 077) != 0)
			continue;
		if (unlinkat(dirfd(directory), name.c_str(), 0) == 0)
			fprintf(stderr,
				"deskbar: removed %s/%s, left by a save that "
				"never finished\n",
				fDirectory.c_str(), name.c_str());
	}
	closedir(directory);
}


// Set-aside names sort by their time stamp, then by the number a second
// one in the same second gets.
static bool
older_damaged(const std::string& a, const std::string& b)
{
	auto split = [](const std::string& name) {
		size_t stamp = name.find(kDamagedInfix) + strlen(kDamagedInfix);
		std::string time = name.substr(stamp, 15);
		int attempt = 1;
		if (name.size() > stamp + 16)
			attempt = atoi(name.c_str() + stamp + 16);
		return std::make_pair(time, attempt);
	};
	return split(a) < split(b);
}


void
ItemStore::_PruneDamaged()
{
	DIR* directory = opendir(fDirectory.c_str());
	if (directory == NULL)
		return;
	std::string base = fPath.substr(fPath.rfind('/') + 1) + kDamagedInfix;
	std::vector<std::string> damaged;
	while (struct dirent* entry = readdir(directory)) {
		std::string name = entry->d_name;
		if (name.compare(0, base.size(), base) == 0
			&& name.size() >= base.size() + 15)
			damaged.push_back(name);
	}
	std::sort(damaged.begin(), damaged.end(), older_damaged);
	for (size_t i = 0; i + kKeptDamaged < damaged.size(); i++) {
		struct stat st;
		if (fstatat(dirfd(directory), damaged[i].c_str(), &st,
				AT_SYMLINK_NOFOLLOW)
				== 0
			&& S_ISREG(st.st_mode) && st.st_uid == geteuid())
			unlinkat(dirfd(directory), damaged[i].c_str(), 0);
	}
	closedir(directory);
}


ItemStore::Outcome
ItemStore::_LoadFile(const std::string& path, std::vector<StoredItem>* items,
	std::vector<std::string>* problems, std::string* bytes)
{
	// Not following links and not waiting for a writer: a FIFO or a device
	// put there must not hang the start.
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
	if (fd < 0) {
		if (errno == ENOENT)
			return Outcome::kMissing;
		problems->push_back(
			errno_text(path) + (errno == ELOOP ? " (a symbolic link)" : ""));
		return Outcome::kUnreadable;
	}

	struct stat st;
	std::string refusal;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		problems->push_back(path + " is not a regular file");
		return Outcome::kUnreadable;
	}
	if (!check_own(path, st, &refusal)) {
		close(fd);
		problems->push_back(refusal);
		return Outcome::kUnreadable;
	}

	size_t size = std::min((size_t)st.st_size, ItemFile::kMaxFileSize);
	bytes->assign(size, '\0');
	size_t got = 0;
	while (got < size) {
		ssize_t now = read(fd, bytes->data() + got, size - got);
		if (now < 0 && errno == EINTR)
			continue;
		if (now <= 0)
			break;
		got += now;
	}
	close(fd);
	bytes->resize(got);

	std::vector<std::string> found;
	if ((size_t)st.st_size > ItemFile::kMaxFileSize)
		found.push_back("it is larger than "
			+ std::to_string(ItemFile::kMaxFileSize)
			+ " bytes; the rest is skipped");
	bool readable = ItemFile::Parse(bytes->data(), bytes->size(), items,
		&found);
	for (const std::string& problem : found)
		problems->push_back(path + ": " + problem);
	if (!readable)
		return Outcome::kUnreadable;
	return found.empty() ? Outcome::kGood : Outcome::kDamaged;
}


std::string
ItemStore::_SetAside(const std::string& path)
{
	char stamp[32];
	time_t now = time(NULL);
	struct tm local;
	strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", localtime_r(&now, &local));
	std::string base = path + kDamagedInfix + stamp;
	// Past every copy of the same second, so that the names keep sorting
	// by age once older ones are pruned.
	int first = 1;
	size_t slash = base.rfind('/');
	std::string prefix = base.substr(slash + 1);
	if (DIR* directory = opendir(base.substr(0, slash).c_str())) {
		while (struct dirent* entry = readdir(directory)) {
			std::string name = entry->d_name;
			if (name.compare(0, prefix.size(), prefix) != 0)
				continue;
			int attempt = name.size() > prefix.size() + 1
				? atoi(name.c_str() + prefix.size() + 1)
				: 1;
			first = std::max(first, attempt + 1);
		}
		closedir(directory);
	}
	for (int attempt = first; attempt < first + 100; attempt++) {
		std::string name = attempt == 1 ? base
										: base + "-" + std::to_string(attempt);
		if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(),
				RENAME_NOREPLACE)
			== 0)
			return name;
		if (errno != EEXIST)
			break;
	}
	return std::string();
}


void
ItemStore::Load(std::vector<StoredItem>* items,
	std::vector<std::string>* problems)
{
	items->clear();
	std::string bytes;
	Outcome outcome = _LoadFile(fPath, items, problems, &bytes);
	if (outcome == Outcome::kGood) {
		fMainIsGood = true;
		if (ItemFile::IsCurrentFormat(bytes)) {
			std::lock_guard<std::mutex> lock(fSaveLock);
			fLastWritten = bytes;
		}
		return;
	}

	fMainIsGood = false;
	if (outcome != Outcome::kMissing && !fReadOnly) {
		std::string aside = _SetAside(fPath);
		if (!aside.empty()) {
			problems->push_back("the damaged file is kept as " + aside);
			_PruneDamaged();
		} else if (errno != ENOENT) {
			problems->push_back(errno_text("cannot set " + fPath + " aside")
				+ "; it is left as it is and nothing will be saved over it");
			std::lock_guard<std::mutex> lock(fSaveLock);
			fPath.clear();
		}
	}

	// A save is interrupted between its two renames, or the main file is
	// beyond reading: the generation before it is the best there is.
	if (!items->empty())
		return;
	std::vector<StoredItem> backup;
	std::vector<std::string> backupProblems;
	std::string backupBytes;
	Outcome backupOutcome = _LoadFile(fBackupPath, &backup, &backupProblems,
		&backupBytes);
	if (backupOutcome == Outcome::kMissing)
		return;
	problems->insert(problems->end(), backupProblems.begin(),
		backupProblems.end());
	if (backupOutcome == Outcome::kUnreadable)
		return;
	problems->push_back("took " + std::to_string(backup.size())
		+ " items from the backup " + fBackupPath);
	*items = std::move(backup);
}


status_t
ItemStore::Save(const std::vector<Entry>& entries, std::vector<Saved>* saved,
	std::string* error)
{
	ItemFile::Writer file;
	saved->clear();
	saved->reserve(entries.size());
	for (const Entry& entry : entries) {
		Saved outcome = Saved::kLeftOut;
		if (file.Add(ItemFile::EncodeEntry(*entry.item)))
			outcome = Saved::kAsGiven;
		else if (entry.earlier != nullptr
			&& file.Add(ItemFile::EncodeEntry(*entry.earlier)))
			outcome = Saved::kEarlier;
		saved->push_back(outcome);
	}
	std::string bytes = file.Finish();

	std::lock_guard<std::mutex> lock(fSaveLock);
	// Said once, by Open.
	if (fReadOnly)
		return B_OK;
	fPending = std::move(bytes);
	return fPending == fLastWritten ? B_OK : _Write(fPending, error);
}


status_t
ItemStore::Save(const std::vector<StoredItem>& items, std::string* error)
{
	std::vector<Entry> entries;
	entries.reserve(items.size());
	for (const StoredItem& item : items)
		entries.push_back(Entry{ &item });
	std::vector<Saved> saved;
	status_t status = Save(entries, &saved, error);
	std::string dropped;
	for (size_t i = 0; i < items.size(); i++) {
		if (saved[i] == Saved::kLeftOut)
			dropped += " \"" + items[i].Name() + "\"";
	}
	if (status == B_OK && !dropped.empty() && !fReadOnly) {
		*error = "over the size limit, not saved:" + dropped;
		return B_DEVICE_FULL;
	}
	return status;
}


status_t
ItemStore::SavePending(bigtime_t timeout, std::string* error)
{
	// Tried now and then rather than waited for with a timeout, which not
	// every thread checker understands.
	std::unique_lock<std::mutex> lock(fSaveLock, std::defer_lock);
	auto deadline = std::chrono::steady_clock::now()
		+ std::chrono::microseconds(timeout);
	while (!lock.try_lock() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	if (!lock.owns_lock()) {
		*error = "a save under way did not finish";
		return B_TIMED_OUT;
	}
	if (fPending.empty() || fPending == fLastWritten)
		return B_OK;
	return _Write(fPending, error);
}


status_t
ItemStore::_Write(const std::string& bytes, std::string* error)
{
	if (fPath.empty()) {
		*error = "the damaged items file could not be set aside, so nothing "
				 "is saved over it";
		return B_NOT_ALLOWED;
	}

	std::string temporary = fDirectory + "/" + kTemporaryPrefix
		+ std::string(kTemporaryRandom, 'X');
	int fd = mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0) {
		*error = errno_text(temporary);
		return B_IO_ERROR;
	}

	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t now = write(fd, bytes.data() + done, bytes.size() - done);
		if (now < 0 && errno == EINTR)
			continue;
		if (now <= 0)
			break;
		done += now;
	}
	bool written = done == bytes.size() && fsync(fd) == 0;
	int writeErrno = errno;
	written = close(fd) == 0 && written;
	if (!written) {
		errno = writeErrno;
		*error = errno_text(temporary);
		unlink(temporary.c_str());
		return B_IO_ERROR;
	}

	// The generation about to be replaced becomes the backup, if it was a
	// good one: a link first, so that the main name never goes missing.
	if (fMainIsGood) {
		std::string next = fBackupPath + ".new";
		unlink(next.c_str());
		if (link(fPath.c_str(), next.c_str()) == 0)
			rename(next.c_str(), fBackupPath.c_str());
	}

	if (rename(temporary.c_str(), fPath.c_str()) != 0) {
		*error = errno_text(fPath);
		unlink(temporary.c_str());
		return B_IO_ERROR;
	}

	// The renames are durable only once the directory is synced.
	int directory = open(fDirectory.c_str(),
		O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (directory >= 0) {
		fsync(directory);
		close(directory);
	}

	fMainIsGood = true;
	fLastWritten = bytes;
	return B_OK;
}
