/*
 * The service's long waits (the quit grace, the time a run needs to count
 * as settled) are what tests of a stuck or crashing item would otherwise
 * wait out in full. A test names a shorter one in the environment, in
 * whole milliseconds; the environment can only shorten a wait: a value
 * that would lengthen it, that is 0 or that is not a plain number is
 * ignored, and the standard time holds.
 */
#ifndef SHORTER_TIME_H
#define SHORTER_TIME_H

#include <errno.h>
#include <stdlib.h>

#include <SupportDefs.h>

inline bigtime_t
ShorterTime(const char* variable, bigtime_t standard)
{
	const char* asked = getenv(variable);
	if (asked == NULL || asked[0] < '0' || asked[0] > '9')
		return standard;
	char* end = NULL;
	errno = 0;
	unsigned long long milliseconds = strtoull(asked, &end, 10);
	if (errno != 0 || *end != '\0' || milliseconds == 0
		|| milliseconds > (unsigned long long)(standard / 1000))
		return standard;
	return (bigtime_t)milliseconds * 1000;
}

#endif // SHORTER_TIME_H
