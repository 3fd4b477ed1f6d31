/*
 * What lets the service come back after an item crashed or froze it: a
 * small journal in the config directory, read at the next start.
 *
 * Blame goes only where there is evidence. The platform marks, per thread,
 * the item whose code runs (CodeOwner.h), and knows where each add-on's
 * code lies (AddOnImageAt). A fatal signal (segfault, abort, bus error,
 * illegal instruction, arithmetic fault) is caught on an alternate stack
 * and the handler writes the item the crashing thread was marked with, or
 * else the add-on whose code holds the faulting instruction or a return
 * address near the top of the stack, or "?" when nothing points anywhere;
 * then it lets the signal end the process. The quit watchdog writes the
 * items it found stuck. The journal also records how far the run got
 * (running, restored, settled after its first stretch, stopped), so that
 * an end with no evidence at all after the restore (a kill from outside, a
 * crash that could not be caught) is told apart from a clean one, and the
 * elimination state that DeskbarService keeps across such ends. An end
 * before the restore was done tells nothing: a kill in the first moments
 * of a start is a user's, the OOM killer's or a power cut's, and an item's
 * own crash while it is restored leaves evidence.
 *
 * The handler only writes to a descriptor opened beforehand, with
 * async-signal-safe calls. A journal that cannot be written (a read-only
 * config directory) is read all the same, and nothing is recorded.
 *
 * Thread: Open, BeginRestore/EndRestore, WriteState and the run's marks in
 * the main thread; NoteHangs from the watchdog's thread; NoteImage and
 * PrepareThread in any thread; Scope in any thread, for that thread only.
 */
#ifndef CRASH_JOURNAL_H
#define CRASH_JOURNAL_H

#include <map>
#include <string>
#include <vector>

#include <SupportDefs.h>
#include <image.h>

#include "CodeOwner.h"

// An item's mark: a hash of its add-on's path and its name, never zero, so
// that the signal handler needs nothing but a number. An add-on's own mark
// (its factory, its code found on a stack) is that of its path alone.
struct CrashTag {
	uint64 key = 0;

	static CrashTag For(const std::string& path, const std::string& name);
	static CrashTag ForAddOn(const std::string& path)
	{
		return For(path, std::string());
	}
	std::string Key() const;
};

// Across starts that end with no evidence: see DeskbarService.
struct EliminationState {
	// Starts in a row that ended soon after they began, nothing to blame.
	int unexplained = 0;
	// How many items the next start holds back at once.
	int group = 0;
	// Keys held back in the last start, and shown not to be the cause.
	std::vector<std::string> held;
	std::vector<std::string> cleared;
};

class CrashJournal {
public:
	enum class LastRun {
		kNone,        // a first start, a clean stop before it settled, or
					  // an end before its restore was done
		kBlamed,      // it ended with evidence against items
		kUnexplained, // it ended soon after its restore, nothing to blame
		kSettled,     // it ran past its first stretch
	};

	struct Verdict {
		LastRun lastRun = LastRun::kNone;
		// Key of each item with evidence against it, and what it did.
		std::map<std::string, std::string> blamed;
		// Keys of the items whose own restore was under way when it ended:
		// their saved settings may be what made them crash.
		std::vector<std::string> restoring;
		EliminationState state;
	};

	CrashJournal();
	~CrashJournal();

	// Reads what the last run left in directory/journal, then resets it
	// for this run and installs the signal handlers. readOnly: read it, and
	// record nothing.
	status_t Open(const std::string& directory, bool readOnly, Verdict* verdict,
		std::string* error);

	void BeginRestore(const CrashTag& tag);
	void EndRestore();
	void WriteState(const EliminationState& state);
	// The run has its items back; is past its first stretch; stopped
	// cleanly.
	void Restored();
	void Settled();
	void Stopped();

	// Code found in image is that of the add-on tag names.
	void NoteImage(image_id image, const CrashTag& tag);
	// Records every item whose code a thread has been in since before
	// stuckSince (system_time()); returns how many.
	int NoteHangs(bigtime_t stuckSince);

	// Gives the calling thread an alternate stack for the handler, so that
	// even a stack overflow there is told.
	static void PrepareThread();

	// While one lives, the thread that made it runs tag's code.
	class Scope {
	public:
		explicit Scope(const CrashTag& tag) :
			fMark(tag.key)
		{
		}

	private:
		BPrivate::CodeOwnerScope fMark;
	};

private:
	void _Write(off_t offset, const char* text, size_t length, size_t size);

	int fFd;
	bool fSettled;
};

#endif // CRASH_JOURNAL_H
