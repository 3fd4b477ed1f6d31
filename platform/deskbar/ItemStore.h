/*
 * Where the tray's items are kept across restarts, and who may write them:
 * the bytes themselves are ItemFile's.
 *
 * The file is replaced atomically (written beside, synced, renamed); the
 * generation it replaces is kept as a backup, which is read when the main
 * file is unreadable. A file that loads with damage is set aside under a new
 * name and never written over.
 *
 * The store owns the service's lock: it lives in the config directory with
 * the items, so that two services can never write the same file. The
 * directory and the file must belong to the user and be closed to writes by
 * others, or the store refuses them. A directory that cannot be written (a
 * read-only file system, a live session) is read all the same: the lock is
 * then taken on the directory itself, opened for reading, and nothing is
 * written, which Open says once.
 *
 * The size limits of an entry and of the file are applied here, where the
 * bytes are written, and Save says for each entry what became of it.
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

#include "ItemFile.h"

class ItemStore {
public:
	// One entry to save: the item as it is now and, when there is one, as
	// it was saved before, written in its place when the item itself is
	// over a size limit.
	struct Entry {
		const StoredItem* item;
		const StoredItem* earlier = nullptr;
	};
	// What became of each entry.
	enum class Saved { kAsGiven, kEarlier, kLeftOut };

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

	// Writes the entries unless they are byte for byte what was last
	// written; saved gets one outcome per entry, in order, whatever the
	// status (which is the write's alone). In a read-only directory nothing
	// is written and the status is B_OK.
	status_t Save(const std::vector<Entry>& entries, std::vector<Saved>* saved,
		std::string* error);
	// As above, without earlier versions: B_DEVICE_FULL, with the names in
	// error, when any entry was left out.
	status_t Save(const std::vector<StoredItem>& items, std::string* error);
	// Writes what the last Save was asked to write if that never made it to
	// the disk; waits for a save under way at most timeout.
	status_t SavePending(bigtime_t timeout, std::string* error);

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
