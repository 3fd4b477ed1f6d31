/*
 * What lets the service come back after an item crashed it: a small journal
 * in the config directory, read at the next start.
 *
 * While an item is being restored, the journal names it, so a service that
 * ends before the restore is done (a crash, a hang killed from outside)
 * leaves that name behind. A fatal signal (segfault, abort, bus error,
 * illegal instruction, arithmetic fault) appends what the crashing thread
 * was running: the item whose code it was in, or "?" when it was in no
 * item's code that the service knows of. The handler only writes to a
 * descriptor opened beforehand, then lets the signal end the process.
 *
 * Thread: Open, Begin/EndRestore in the main thread; Scope in any thread,
 * for that thread only.
 */
#ifndef CRASH_JOURNAL_H
#define CRASH_JOURNAL_H

#include <string>
#include <vector>

#include <SupportDefs.h>

// An item's mark in the journal: a fixed-size record, so that the signal
// handler needs nothing but a write.
struct CrashTag {
	char text[24] = {}; // 16 hex digits of the item's key, then '\n'

	static CrashTag For(const std::string& path, const std::string& name);
	std::string Key() const { return std::string(text, 16); }
};

class CrashJournal {
public:
	struct Verdict {
		// Keys of the items the last run ended in.
		std::vector<std::string> blamed;
		// The last run died of a signal outside any item's known code, at
		// this real time (µs since the epoch); zero when it did not.
		int64 unattributedCrash = 0;
		std::string how;
	};

	CrashJournal();
	~CrashJournal();

	// Reads what the last run left in directory/journal, then empties it
	// for this run and installs the signal handlers.
	status_t Open(const std::string& directory, Verdict* verdict,
		std::string* error);

	void BeginRestore(const CrashTag& tag);
	void EndRestore();

	// While one lives, a crash of the thread that made it is blamed on tag.
	class Scope {
	public:
		explicit Scope(const CrashTag& tag);
		~Scope();

	private:
		CrashTag fTag;
		const CrashTag* fPrevious;
	};

private:
	int fFd;
};

#endif // CRASH_JOURNAL_H
