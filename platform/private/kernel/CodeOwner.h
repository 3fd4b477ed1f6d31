// Whose code a thread runs: a host of add-ons marks, per thread, the owner
// of the code it calls into (an item's hook, its drawing, its factory), so
// that a crash or a hang can be pinned on that owner rather than guessed.
// An owner is any non-zero number the host chooses; zero is nobody's.
//
// Marks nest: a scope made while another lives restores it when it ends.
// Each thread that marks holds one slot of a fixed table for as long as it
// lives, so that another thread (a watchdog) can see what every thread is
// in, and since when, without locks. Thread: CodeOwnerScope in any thread,
// for that thread; CurrentCodeOwner is async-signal-safe; RunningCode from
// any thread, async-signal-safe too.
#ifndef _PRIVATE_CODE_OWNER_H
#define _PRIVATE_CODE_OWNER_H

#include <stddef.h>

#include <OS.h>

class BView;

namespace BPrivate {

class CodeOwnerScope {
public:
	// owner zero leaves the thread's mark as it is.
	explicit CodeOwnerScope(uint64 owner);
	~CodeOwnerScope();

	CodeOwnerScope(const CodeOwnerScope&) = delete;
	CodeOwnerScope& operator=(const CodeOwnerScope&) = delete;

private:
	uint64 fPrevious;
	bigtime_t fPreviousSince;
	bool fMarked;
};

// The owner of the code this thread runs now, or zero.
uint64 CurrentCodeOwner();

struct RunningCode {
	uint64 owner;
	// system_time() when the thread went into that owner's code.
	bigtime_t since;
};

// Fills up to count entries with what marked threads run now; returns how
// many it filled.
size_t GetRunningCode(RunningCode* entries, size_t count);

// The owner a window marks while it draws the view and the views in it;
// window's thread.
struct ViewCodeOwner {
	static void Set(BView* view, uint64 owner);
};

} // namespace BPrivate

#endif // _PRIVATE_CODE_OWNER_H
