// The global operator new and delete of a test program that counts
// allocations. Every form of new counts, the aligned ones too, so that
// no allocation a path makes slips past a test that holds it to none.
// Memory comes from malloc and goes back to free, as the library's own
// forms do; the compiler cannot see through the pairing, hence the
// pragma.
#include "AllocationCount.h"

#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Relaxed: a reader orders itself after what it counts by the test's own
// waits; the counter only has to add up.
std::atomic<long> sAllThreads{ 0 };
// Constant-initialised, so that reading it in operator new needs no
// initialisation of its own (which could allocate).
thread_local long tThisThread = 0;


void
Counted()
{
	sAllThreads.fetch_add(1, std::memory_order_relaxed);
	tThisThread++;
}


void*
Allocate(std::size_t size)
{
	Counted();
	void* memory = std::malloc(size == 0 ? 1 : size);
	if (memory == nullptr)
		throw std::bad_alloc();
	return memory;
}


void*
AllocateAligned(std::size_t size, std::align_val_t alignment)
{
	Counted();
	std::size_t align = static_cast<std::size_t>(alignment);
	if (align < sizeof(void*))
		align = sizeof(void*);
	void* memory = nullptr;
	if (posix_memalign(&memory, align, size == 0 ? 1 : size) != 0)
		throw std::bad_alloc();
	return memory;
}

} // namespace


namespace test {

AllocationCount::AllocationCount(Threads threads) :
	fThreads(threads),
	fStart(threads == kThisThread ? tThisThread
								  : sAllThreads.load(std::memory_order_relaxed))
{
}


long
AllocationCount::Count() const
{
	long now = fThreads == kThisThread
		? tThisThread
		: sAllThreads.load(std::memory_order_relaxed);
	return now - fStart;
}

} // namespace test


void*
operator new(std::size_t size)
{
	return Allocate(size);
}


void*
operator new[](std::size_t size)
{
	return Allocate(size);
}


void*
operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	try {
		return Allocate(size);
	} catch (const std::bad_alloc&) {
		return nullptr;
	}
}


void*
operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
	try {
		return Allocate(size);
	} catch (const std::bad_alloc&) {
		return nullptr;
	}
}


void*
operator new(std::size_t size, std::align_val_t alignment)
{
	return AllocateAligned(size, alignment);
}


void*
operator new[](std::size_t size, std::align_val_t alignment)
{
	return AllocateAligned(size, alignment);
}


void
operator delete(void* memory) noexcept
{
	std::free(memory);
}


void
operator delete[](void* memory) noexcept
{
	std::free(memory);
}


void
operator delete(void* memory, std::size_t) noexcept
{
	std::free(memory);
}


void
operator delete[](void* memory, std::size_t) noexcept
{
	std::free(memory);
}


void
operator delete(void* memory, std::align_val_t) noexcept
{
	std::free(memory);
}


void
operator delete[](void* memory, std::align_val_t) noexcept
{
	std::free(memory);
}


void
operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
	std::free(memory);
}


void
operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
	std::free(memory);
}
