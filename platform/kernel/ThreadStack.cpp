// Stack pages given back by the threads that touched them (see
// ThreadStack.h).
#include "ThreadStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace BPrivate {

namespace {

// What a return from the trim and the next message's dispatch touch
// straight away: left resident, as glibc leaves it when a thread ends.
constexpr uintptr_t kMargin = 16 * 1024;

std::atomic<unsigned> sAsks{ 0 };

} // namespace


void
AskThreadsToTrimStacks()
{
	sAsks.fetch_add(1, std::memory_order_relaxed);
}


// Not inlined: the frame it measures from must be its own, below the
// caller's live frames.
__attribute__((noinline)) void
TrimStackIfAsked()
{
	// A thread that starts after an ask has nothing of it to give back.
	static thread_local unsigned tDone = sAsks.load(std::memory_order_relaxed);
	unsigned asks = sAsks.load(std::memory_order_relaxed);
	if (asks == tDone)
		return;
	tDone = asks;
	if (gettid() == getpid())
		return;

	pthread_attr_t attributes;
	if (pthread_getattr_np(pthread_self(), &attributes) != 0)
		return;
	void* address = nullptr;
	size_t size = 0;
	int got = pthread_attr_getstack(&attributes, &address, &size);
	pthread_attr_destroy(&attributes);
	if (got != 0 || address == nullptr)
		return;

	const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
	const uintptr_t low = ((uintptr_t)address + page - 1) & ~(page - 1);
	const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
	if (here < low + kMargin)
		return;
	const uintptr_t high = (here - kMargin) & ~(page - 1);
	if (high > low)
		madvise((void*)low, high - low, MADV_DONTNEED);
}

} // namespace BPrivate
