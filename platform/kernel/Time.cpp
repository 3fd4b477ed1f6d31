// Time on the monotonic clock, so that timers and timeouts neither jump nor
// run backwards when the wall clock is set.
#include <OS.h>

#include <cerrno>
#include <ctime>


bigtime_t
system_time()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (bigtime_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}


status_t
snooze(bigtime_t microseconds)
{
	if (microseconds < 0)
		return B_BAD_VALUE;

	// Sleep to an absolute time so that a signal does not stretch or
	// shorten the total.
	struct timespec until;
	clock_gettime(CLOCK_MONOTONIC, &until);
	until.tv_sec += microseconds / 1000000;
	until.tv_nsec += (microseconds % 1000000) * 1000;
	if (until.tv_nsec >= 1000000000) {
		until.tv_sec++;
		until.tv_nsec -= 1000000000;
	}

	int error;
	do {
		error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL);
	} while (error == EINTR);
	return error == 0 ? B_OK : B_ERROR;
}
