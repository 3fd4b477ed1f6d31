// The doorbell on the kernel's futex (see Doorbell.h).
#include "Doorbell.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Deadline.h"

namespace BPrivate {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t)
		&& std::atomic<uint32_t>::is_always_lock_free,
	"the futex word is the atomic's own storage");


static uint32_t*
FutexWord(std::atomic<uint32_t>& word)
{
	return reinterpret_cast<uint32_t*>(&word);
}


uint32_t
Doorbell::Arm()
{
	fWaiters.fetch_add(1, std::memory_order_relaxed);
	return fRings.load(std::memory_order_seq_cst);
}


void
Doorbell::Wait(uint32_t ticket, bigtime_t until)
{
	timespec deadline;
	timespec* absolute = NULL;
	if (!IsEndless(until)) {
		if (until < 0)
			until = 0;
		deadline.tv_sec = until / 1000000;
		deadline.tv_nsec = (until % 1000000) * 1000;
		absolute = &deadline;
	}
	// FUTEX_WAIT_BITSET takes an absolute time, on CLOCK_MONOTONIC as
	// system_time() is. An early return (EAGAIN, EINTR, ETIMEDOUT) is
	// fine: the caller looks again.
	syscall(SYS_futex, FutexWord(fRings),
		FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, ticket, absolute, NULL,
		FUTEX_BITSET_MATCH_ANY);
	fWaiters.fetch_sub(1, std::memory_order_relaxed);
}


void
Doorbell::Ring()
{
	fRings.fetch_add(1, std::memory_order_seq_cst);
	// The waiter armed under the same mutex as this ring: either its count
	// shows here, or it armed after this ring and sees the state it rang
	// for when it looks.
	if (fWaiters.load(std::memory_order_relaxed) != 0)
		syscall(SYS_futex, FutexWord(fRings), FUTEX_WAKE | FUTEX_PRIVATE_FLAG,
			INT_MAX, NULL, NULL, 0);
}


} // namespace BPrivate
