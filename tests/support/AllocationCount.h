// How many times operator new ran while a scope was open: the tests that
// hold a path to allocating nothing (a tick, a fill, a present) open one
// around the path and expect zero.
//
// The count comes from a replacement of the global operator new and
// delete in AllocationCount.cpp, which a test program links in to use
// this header. A replacement may be defined once per program and never
// inline, so it cannot live in this header: two files of one test that
// both included it would define it twice.
#ifndef TEST_ALLOCATION_COUNT_H
#define TEST_ALLOCATION_COUNT_H

#include <atomic>

namespace test {

// Threads: which allocations count. kThisThread, only those of the thread
// that opened the scope (the test's own, or a window's when it is opened
// in a hook run there), so that other threads' work does not; kAllThreads,
// those of the whole process, for a path that crosses threads (a display's
// or a bus's thread doing its share).
//
// Opening and reading a scope allocate nothing: either may run inside the
// path counted. A kThisThread scope is read on the thread that opened it;
// a kAllThreads one on any, once what it counts has happened before the
// read (a wait that saw its result). Not copied: a scope is one interval.
class AllocationCount {
public:
	enum Threads { kThisThread, kAllThreads };

	explicit AllocationCount(Threads threads);
	AllocationCount(const AllocationCount&) = delete;
	AllocationCount& operator=(const AllocationCount&) = delete;

	// The allocations since the scope opened.
	long Count() const;

private:
	Threads fThreads;
	long fStart;
};

} // namespace test

#endif // TEST_ALLOCATION_COUNT_H
