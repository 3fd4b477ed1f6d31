// The recursive, timed lock of a looper (see LooperLock.h).
#include "LooperLock.h"

#include "Deadline.h"

namespace BPrivate {


status_t
LooperLock::Lock(bigtime_t timeout)
{
	thread_id self = find_thread(NULL);
	std::unique_lock<std::mutex> guard(fMutex);
	if (!fAlive)
		return B_BAD_VALUE;
	// The owner gets in again whatever the timeout; each such entry needs its own Unlock, so three
	// Locks take three Unlocks to free it.
	if (fOwner == self) {
		fCount++;
		return B_OK;
	}

	auto available = [this] { return fOwner < 0 || !fAlive; };
	if (!available()) {
		if (timeout <= 0)
			return B_WOULD_BLOCK;
		if (IsEndless(timeout))
			fReleased.wait(guard, available);
		else if (!fReleased.wait_until(guard, DeadlineAfter(timeout),
					 available))
			return B_TIMED_OUT;
	}
	// The wait also ends when Kill runs, which leaves fOwner at -1 just as a release does; without
	// this second look a waiter would take a dead lock.
	if (!fAlive)
		return B_BAD_VALUE;

	fOwner = self;
	fCount = 1;
	return B_OK;
}


void
LooperLock::Unlock()
{
	std::lock_guard<std::mutex> guard(fMutex);
	// A caller that isn't the owner changes nothing, which covers a late Unlock after Kill has
	// cleared the owner.
	if (fOwner != find_thread(NULL))
		return;
	if (--fCount == 0) {
		fOwner = -1;
		fReleased.notify_all();
	}
}


// Drops every nested level at once and returns how many there were, 0 if the caller held none.
int32
LooperLock::UnlockAll()
{
	std::lock_guard<std::mutex> guard(fMutex);
	if (fOwner != find_thread(NULL))
		return 0;
	int32 count = fCount;
	fCount = 0;
	fOwner = -1;
	fReleased.notify_all();
	return count;
}


bool
LooperLock::IsLockedByCaller() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fOwner == find_thread(NULL);
}


thread_id
LooperLock::Owner() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fOwner;
}


int32
LooperLock::Count() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fCount;
}


void
LooperLock::Kill()
{
	std::lock_guard<std::mutex> guard(fMutex);
	fAlive = false;
	fOwner = -1;
	fCount = 0;
	// Wakes all waiters, since each must return B_BAD_VALUE.
	fReleased.notify_all();
}


bool
LooperLock::IsAlive() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fAlive;
}


} // namespace BPrivate
