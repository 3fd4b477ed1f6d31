// A wake-up for a thread that waits on state guarded by someone else's
// mutex, as a condition variable is, but one that costs the ringer no
// system call while nobody waits, and the waiter none on the way back into
// the mutex. A looper's thread wakes at each tick on its own deadline and
// rings for itself as it queues the runner's copy; with a condition
// variable, both cost a futex wake that woke no one.
//
// The waiter arms the bell with the mutex held, unlocks, waits, and locks
// again to look at the state; a ring between the arming and the wait makes
// the wait return at once. The ringer rings with the mutex held, after
// changing the state.
#ifndef _PRIVATE_DOORBELL_H
#define _PRIVATE_DOORBELL_H

#include <atomic>
#include <cstdint>

#include <OS.h>

namespace BPrivate {

class Doorbell {
public:
	// With the mutex held: the ticket the wait needs.
	uint32_t Arm();
	// Without the mutex: returns once the bell rang after Arm, at the
	// system_time() `until`, or for no reason; B_INFINITE_TIMEOUT waits
	// without end. The caller looks at the state again either way.
	void Wait(uint32_t ticket, bigtime_t until);
	// With the mutex held: wakes every thread that waits.
	void Ring();

private:
	std::atomic<uint32_t> fRings{ 0 };
	std::atomic<uint32_t> fWaiters{ 0 };
};

} // namespace BPrivate

#endif // _PRIVATE_DOORBELL_H
