// The GLIBC_TUNABLES value the service restarts with: the caches off, and
// whatever else was there kept; nothing to do once they are said.
#include <gtest/gtest.h>

#include "ThreadCaches.h"

using BPrivate::TunablesWithoutThreadCaches;

TEST(ThreadCaches, TunablesValue)
{
	struct Case {
		const char* current;
		const char* wanted;
	};
	const Case cases[] = {
		{ nullptr, "glibc.malloc.tcache_count=0" },
		{ "", "glibc.malloc.tcache_count=0" },
		{ "glibc.malloc.check=3",
			"glibc.malloc.check=3:glibc.malloc.tcache_count=0" },
		// A name that only begins like it is another tunable.
		{ "glibc.malloc.tcache_count_x=1",
			"glibc.malloc.tcache_count_x=1:glibc.malloc.tcache_count=0" },
		// Already said, by the user or by the restart: left alone, so
		// that the program starts again only once.
		{ "glibc.malloc.tcache_count=0", "" },
		{ "glibc.malloc.tcache_count=7", "" },
		{ "glibc.malloc.check=3:glibc.malloc.tcache_count=2", "" },
		{ "glibc.malloc.tcache_count=1:glibc.malloc.check=3", "" },
	};
	for (const Case& c : cases) {
		EXPECT_EQ(TunablesWithoutThreadCaches(c.current), c.wanted)
			<< (c.current != nullptr ? c.current : "(unset)");
	}
}
