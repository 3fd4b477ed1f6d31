// A looper's stack, touched deep once, given back when asked: only below
// the caller's frame, once per ask, and only in threads that were asked.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ThreadStack.h"

namespace {

// Resident pages of the calling thread's stack.
size_t
ResidentStackPages()
{
	pthread_attr_t attributes;
	pthread_getattr_np(pthread_self(), &attributes);
	void* address = nullptr;
	size_t size = 0;
	pthread_attr_getstack(&attributes, &address, &size);
	pthread_attr_destroy(&attributes);
	const size_t page = (size_t)sysconf(_SC_PAGESIZE);
	std::vector<unsigned char> resident(size / page);
	if (mincore(address, size, resident.data()) != 0)
		return 0;
	size_t count = 0;
	for (unsigned char pageResident : resident)
		count += pageResident & 1;
	return count;
}


// Touches about `depth` KiB of stack below the caller.
__attribute__((noinline)) int
GoDeep(int depth)
{
	volatile char block[1024];
	memset((char*)block, depth & 0xff, sizeof(block));
	if (depth <= 1)
		return block[0];
	return GoDeep(depth - 1) + block[1];
}

constexpr int kDeepKiB = 512;
constexpr size_t kDeepPages = kDeepKiB * 1024 / 4096;

} // namespace


TEST(ThreadStack, GivesBackBelowTheCallerOncePerAsk)
{
	size_t before = 0, deep = 0, trimmed = 0, again = 0;
	bool kept = false;
	std::thread thread([&] {
		// What the caller's frame holds survives the trim.
		volatile char mine[256];
		memset((char*)mine, 0x5a, sizeof(mine));
		// A loop's first turn, before anything asks.
		BPrivate::TrimStackIfAsked();
		before = ResidentStackPages();
		GoDeep(kDeepKiB);
		deep = ResidentStackPages();
		BPrivate::AskThreadsToTrimStacks();
		BPrivate::TrimStackIfAsked();
		trimmed = ResidentStackPages();
		GoDeep(kDeepKiB);
		// Not asked again: the stack stays as it is.
		BPrivate::TrimStackIfAsked();
		again = ResidentStackPages();
		kept = true;
		for (char c : mine)
			kept = kept && c == 0x5a;
	});
	thread.join();

	EXPECT_GE(deep, before + kDeepPages / 2);
	EXPECT_LE(trimmed, before + 8) << "deep " << deep;
	EXPECT_GE(again, before + kDeepPages / 2) << "trimmed without an ask";
	EXPECT_TRUE(kept);
}


// A thread's first call only learns of the asks so far.
TEST(ThreadStack, ThreadStartedAfterAnAskKeepsItsStack)
{
	BPrivate::AskThreadsToTrimStacks();
	size_t deep = 0, after = 0;
	std::thread thread([&] {
		GoDeep(kDeepKiB);
		deep = ResidentStackPages();
		BPrivate::TrimStackIfAsked();
		after = ResidentStackPages();
	});
	thread.join();
	EXPECT_EQ(after, deep);
}
