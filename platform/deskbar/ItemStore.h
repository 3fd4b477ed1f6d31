/*
 * The file that keeps the tray's items across restarts: for each item, the
 * add-on file it came from and its view's archive.
 *
 * Each entry is framed on its own (a marker, its length and a checksum), so
 * that damage anywhere costs the damaged entry alone: the reader skips to
 * the next marker it can trust. The file is replaced atomically (written
 * beside, synced, renamed); the generation it replaces is kept as a backup,
 * which is read when the main file is unreadable. A file that loads with
 * damage is set aside under a new name and never written over.
 *
 * The store owns the service's lock: it lives in the config directory with
 * the items, so that two services can never write the same file. The
 * directory and the file must belong to the user and be closed to writes by
 * others, or the store refuses them. A directory that cannot be written (a
 * read-only file system, a live session) is read all the same: the lock is
 * then taken on the directory itself, opened for reading, and nothing is
 * written, which Open says once.
 *
 * Temporary files of a save are named ".items.saving-" and six characters,
 * and only such files that are the user's, private and regular are ever
 * removed. Of the damaged files set aside, the newest few are kept.
 *
 * Thread: Open and Load in the service's main thread before the tray runs;
 * Save from the tray's thread, SavePending from any thread (the quit
 * watchdog). Saving is serialized by the store's own lock.
 */
#ifndef ITEM_STORE_H
#define ITEM_STORE_H

#include <mutex>
#include <string>
#include <vector>

#include <Message.h>

struct StoredItem {
	std::string path;
	BMessage archive;
	// When the item joined the tray (real time, µs since the epoch); zero
	// for an entry older than that record.
	int64 added = 0;
	// Kept in the file, never loaded: it crashed the service before.
	bool quarantined = false;
	// It crashed while its archive was being restored: added again, it
	// starts afresh rather than from that archive.
	bool settingsSuspect = false;

	// The view's name as archived, or "" when the archive has none.
	std::string Name() const;
};

class ItemStore {
public:
	// The one size limit of an entry, for saving and loading alike; an item
	// whose archive is larger keeps the archive saved before.
	static constexpr size_t kMaxEntrySize = 4 * 1024 * 1024;
	// The limit of the whole file, again for both sides.
	static constexpr size_t kMaxFileSize = 64 * 1024 * 1024;

	explicit ItemStore(const std::string& directory);
	~ItemStore();

	const std::string& Directory() const { return fDirectory; }
	const std::string& Path() const { return fPath; }
	// True once Open found the directory closed to writing.
	bool ReadOnly() const { return fReadOnly; }
	// Damaged files kept at most.
	static constexpr int kKeptDamaged = 3;

	// Creates the directory (0700) when missing, refuses it or the items
	// file when they are not the user's own, takes the lock (B_BUSY when
	// another service holds it) and removes temporary files that a killed
	// save left behind.
	status_t Open(std::string* error);

	// Reads the saved items, from the backup when the main file cannot be
	// read. Each problem is one line in problems. A damaged main file is
	// renamed aside, its good entries still returned.
	void Load(std::vector<StoredItem>* items,
		std::vector<std::string>* problems);

	// Writes the items unless they are byte for byte what was last written.
	// Entries over the limit are left out, with a line in problems each;
	// the caller gives them their earlier archive.
	status_t Save(const std::vector<StoredItem>& items, std::string* error);
	// Writes what the last Save was asked to write if that never made it to
	// the disk; waits for a save under way at most timeout.
	status_t SavePending(bigtime_t timeout, std::string* error);

	// An entry's bytes, or empty when it is over the size limit.
	static std::string EncodeEntry(const StoredItem& item);
	// Parses a whole file's bytes: the good entries go to items, a line per
	// damaged stretch to problems. False when the bytes are not an items
	// file at all.
	static bool Parse(const char* bytes, size_t size,
		std::vector<StoredItem>* items, std::vector<std::string>* problems);

	// The user's config directory for the service: $XDG_CONFIG_HOME, or
	// the home directory's .config ($HOME, else the password database),
	// then "deskbar". Empty, with the reason, when there is no home.
	static std::string DefaultDirectory(std::string* error);

private:
	enum class Outcome { kMissing, kGood, kDamaged, kUnreadable };

	Outcome _LoadFile(const std::string& path, std::vector<StoredItem>* items,
		std::vector<std::string>* problems, std::string* bytes);
	std::string _SetAside(const std::string& path);
	status_t _Write(const std::string& bytes, std::string* error);
	void _RemoveStaleTemporaries();
	void _PruneDamaged();
	status_t _OpenReadOnly(const std::string& why);

	std::string fDirectory;
	std::string fPath;
	std::string fBackupPath;
	int fLockFd;
	int fDirectoryLockFd;
	bool fReadOnly;
	// True while the main file is one that loaded whole or that we
	// wrote: only such a file becomes the backup.
	bool fMainIsGood;

	std::mutex fSaveLock;
	std::string fLastWritten;
	std::string fPending;
};

#endif // ITEM_STORE_H
