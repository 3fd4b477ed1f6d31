// The waits a test may shorten through the environment: only ever shorter,
// and only for a plain number of milliseconds.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "ShorterTime.h"

TEST(ShorterTime, OnlyAPlainShorterNumberShortensTheWait)
{
	const bigtime_t kStandard = 4000000;
	struct Case {
		const char* value; // NULL: not set
		bigtime_t expected;
	};
	const Case cases[] = {
		{ NULL, kStandard },
		{ "", kStandard },
		{ "500", 500000 },
		{ "1", 1000 },
		{ "4000", kStandard },
		// Longer, none at all, or not a plain number: the standard holds.
		{ "4001", kStandard },
		{ "0", kStandard },
		{ "-5", kStandard },
		{ "+5", kStandard },
		{ " 5", kStandard },
		{ "12x", kStandard },
		{ "1e3", kStandard },
		{ "99999999999999999999999", kStandard },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.value != NULL ? test.value : "(unset)");
		if (test.value != NULL)
			setenv("QM_TEST_WAIT_MS", test.value, 1);
		else
			unsetenv("QM_TEST_WAIT_MS");
		EXPECT_EQ(test.expected, ShorterTime("QM_TEST_WAIT_MS", kStandard));
	}
	unsetenv("QM_TEST_WAIT_MS");
}
