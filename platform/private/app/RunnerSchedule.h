// When a message runner's copies are due. Times are absolute: a schedule
// advances by whole intervals from its start, so however late a delivery
// comes, the ones after it keep their times (no drift), and ticks missed
// while the target was held up are skipped rather than sent in a burst.
#ifndef _PRIVATE_RUNNER_SCHEDULE_H
#define _PRIVATE_RUNNER_SCHEDULE_H

#include <OS.h>

#include "Deadline.h"

namespace BPrivate {

struct RunnerSchedule {
	bigtime_t interval = 0;
	bigtime_t next = 0; // system_time() of the next delivery

	// The first copy is due one interval after `now`. An interval beyond a
	// lifetime never comes; clamping it keeps the sums from overflowing.
	void Start(bigtime_t now, bigtime_t newInterval)
	{
		interval = newInterval < kEndlessTimeout ? newInterval
												 : kEndlessTimeout;
		next = now + interval;
	}

	bool IsDue(bigtime_t now) const { return next <= now; }

	// The copy due at `next` has been delivered at `now` (or dropped).
	void Advance(bigtime_t now)
	{
		next += interval;
		if (next <= now)
			next += ((now - next) / interval + 1) * interval;
	}
};

} // namespace BPrivate

#endif // _PRIVATE_RUNNER_SCHEDULE_H
