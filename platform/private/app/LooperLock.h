// The lock of a looper: recursive, owned by one thread at a time, taken
// from any thread, with a timeout. It lives in the looper's shared queue
// rather than in the looper, so a thread that waits for it (LockTarget, a
// second Quit) still waits on valid memory while the looper is deleted;
// once the looper's destructor kills the lock every wait fails.
#ifndef _PRIVATE_LOOPER_LOCK_H
#define _PRIVATE_LOOPER_LOCK_H

#include <condition_variable>
#include <mutex>

#include <OS.h>

namespace BPrivate {

class LooperLock {
public:
	// B_OK; B_WOULD_BLOCK (timeout 0) or B_TIMED_OUT while another thread
	// holds it; B_BAD_VALUE once the looper is gone.
	status_t Lock(bigtime_t timeout = B_INFINITE_TIMEOUT);
	// Only the owner unlocks; from any other thread it does nothing.
	void Unlock();
	// The owner gives up every level at once and learns how many it held.
	int32 UnlockAll();

	bool IsLockedByCaller() const;
	thread_id Owner() const;
	int32 Count() const;

	// The looper is gone: wakes every waiter with a failure, for good.
	void Kill();
	bool IsAlive() const;

private:
	mutable std::mutex fMutex;
	std::condition_variable fReleased;
	thread_id fOwner = -1;
	int32 fCount = 0;
	bool fAlive = true;
};

} // namespace BPrivate

#endif // _PRIVATE_LOOPER_LOCK_H
