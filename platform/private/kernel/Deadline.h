// Timeouts in this platform are microseconds relative to now, with
// B_INFINITE_TIMEOUT for "wait for ever"; the standard waits want absolute
// points on the monotonic clock. system_time() and std::chrono's steady
// clock both read CLOCK_MONOTONIC, so one converts to the other directly.
#ifndef _PRIVATE_DEADLINE_H
#define _PRIVATE_DEADLINE_H

#include <chrono>

#include <OS.h>

namespace BPrivate {

// Beyond this a wait is as good as endless, and adding it to the clock
// could overflow.
constexpr bigtime_t kEndlessTimeout = (bigtime_t)100 * 365 * 24 * 3600
	* 1000000;

inline bool
IsEndless(bigtime_t timeout)
{
	return timeout >= kEndlessTimeout;
}

inline std::chrono::steady_clock::time_point
SteadyTimeAt(bigtime_t when)
{
	return std::chrono::steady_clock::time_point(
		std::chrono::microseconds(when));
}

inline std::chrono::steady_clock::time_point
DeadlineAfter(bigtime_t timeout)
{
	return SteadyTimeAt(system_time() + timeout);
}

} // namespace BPrivate

#endif // _PRIVATE_DEADLINE_H
