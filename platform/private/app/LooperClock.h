// The time a looper's queue schedules its runners by, and the wait for it.
// Every queue runs on the system clock unless a test gives it a manual one:
// the test then moves time on itself, and a runner's copies come due the
// moment it does, however busy the machine, with no real time passing.
//
// A clock is shared by the queues that use it (by shared_ptr) and is safe
// to use from any thread. Wait is called without the queue's mutex, after
// the queue armed its doorbell under that mutex.
#ifndef _PRIVATE_LOOPER_CLOCK_H
#define _PRIVATE_LOOPER_CLOCK_H

#include <memory>
#include <mutex>
#include <vector>

#include <OS.h>

#include "Doorbell.h"

class BLooper;

namespace BPrivate {

class LooperClock {
public:
	virtual ~LooperClock() = default;

	virtual bigtime_t Now() const = 0;
	// Returns once the bell rang after `ticket` was armed, once Now()
	// reached `until` (B_INFINITE_TIMEOUT: never), or for no reason.
	virtual void Wait(Doorbell& bell, uint32_t ticket, bigtime_t until) = 0;

	// system_time(), waited for on the kernel's clock.
	static std::shared_ptr<LooperClock> System();
};

// Time that moves only when told to. A queue waiting for a later time
// waits for a ring or for Advance, never for the wall clock.
class ManualClock : public LooperClock {
public:
	explicit ManualClock(bigtime_t start = 1000000) :
		fNow(start)
	{
	}

	bigtime_t Now() const override;
	void Wait(Doorbell& bell, uint32_t ticket, bigtime_t until) override;

	// Moves time on and wakes every queue waiting on this clock, so each
	// looks at its runners again.
	void Advance(bigtime_t by);

private:
	mutable std::mutex fMutex;
	bigtime_t fNow;
	std::vector<Doorbell*> fWaiting; // one entry per waiting thread
};

// For tests: the looper's queue schedules by `clock` from now on; the
// schedules already running start again one interval from the new clock's
// now. B_BAD_PORT_ID when the looper is gone.
status_t SetLooperClock(const BLooper* looper,
	std::shared_ptr<LooperClock> clock);

} // namespace BPrivate

#endif // _PRIVATE_LOOPER_CLOCK_H
