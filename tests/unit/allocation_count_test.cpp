// The allocation counter the tests hold paths to: it sees every form of
// new in its scope, on its thread or in all threads as asked, and nothing
// from before it opened.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "AllocationCount.h"

using test::AllocationCount;

namespace {

// Keeps the compiler from leaving out an allocation whose memory nothing
// reads, which new-expressions allow it to do.
template<typename T>
void
Escape(T* pointer)
{
	asm volatile("" : : "g"(pointer) : "memory");
}


struct alignas(64) Aligned {
	char bytes[64];
};


// A thread that allocates once each time it is told to.
class Allocator {
public:
	Allocator() :
		fThread([this] { Run(); })
	{
	}

	~Allocator()
	{
		{
			std::lock_guard<std::mutex> lock(fLock);
			fQuit = true;
		}
		fChanged.notify_all();
		fThread.join();
	}

	void AllocateOnce()
	{
		std::unique_lock<std::mutex> lock(fLock);
		fAsked++;
		fChanged.notify_all();
		fChanged.wait(lock, [this] { return fDone == fAsked; });
	}

private:
	void Run()
	{
		std::unique_lock<std::mutex> lock(fLock);
		for (;;) {
			fChanged.wait(lock, [this] { return fQuit || fDone < fAsked; });
			if (fQuit)
				return;
			int* memory = new int(7);
			Escape(memory);
			delete memory;
			fDone++;
			fChanged.notify_all();
		}
	}

	std::mutex fLock;
	std::condition_variable fChanged;
	int fAsked = 0;
	int fDone = 0;
	bool fQuit = false;
	std::thread fThread;
};

} // namespace


TEST(AllocationCount, SeesEveryFormOfNewInItsScopeAndNothingBefore)
{
	for (AllocationCount::Threads threads :
		{ AllocationCount::kThisThread, AllocationCount::kAllThreads }) {
		SCOPED_TRACE(threads == AllocationCount::kThisThread ? "this thread"
															 : "all threads");
		std::unique_ptr<int> before = std::make_unique<int>(1);
		Escape(before.get());
		AllocationCount count(threads);
		EXPECT_EQ(count.Count(), 0);

		int* one = new int(2);
		Escape(one);
		delete one;
		EXPECT_EQ(count.Count(), 1);

		int* array = new int[16];
		Escape(array);
		delete[] array;
		int* quiet = new (std::nothrow) int(3);
		Escape(quiet);
		delete quiet;
		Aligned* aligned = new Aligned;
		Escape(aligned);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % alignof(Aligned), 0u);
		delete aligned;
		EXPECT_EQ(count.Count(), 4);
	}
}


TEST(AllocationCount, CountsAnotherThreadOnlyWhenAllThreadsCount)
{
	Allocator other;
	AllocationCount mine(AllocationCount::kThisThread);
	AllocationCount all(AllocationCount::kAllThreads);
	other.AllocateOnce();
	other.AllocateOnce();
	EXPECT_EQ(mine.Count(), 0);
	EXPECT_EQ(all.Count(), 2);
}
