// Wake-up counts of the platform's waiting threads (see ThreadWakes.h).
#include "ThreadWakes.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace BPrivate {

namespace {

struct Counter {
	thread_id thread;
	std::atomic<int64> wakes{ 0 };
};

// Never destroyed: threads may still count while statics are torn down.
struct Registry {
	std::mutex lock;
	std::vector<Counter*> counters;
};

Registry&
TheRegistry()
{
	static Registry* sRegistry = new Registry;
	return *sRegistry;
}


// One per thread that counts, listed while the thread lives.
struct ThreadCounter {
	Counter counter;

	ThreadCounter()
	{
		counter.thread = find_thread(NULL);
		Registry& registry = TheRegistry();
		std::lock_guard<std::mutex> guard(registry.lock);
		registry.counters.push_back(&counter);
	}

	~ThreadCounter()
	{
		Registry& registry = TheRegistry();
		std::lock_guard<std::mutex> guard(registry.lock);
		std::erase(registry.counters, &counter);
	}
};

} // namespace


void
CountWake()
{
	thread_local ThreadCounter sCounter;
	sCounter.counter.wakes.fetch_add(1, std::memory_order_relaxed);
}


std::map<thread_id, int64>
ThreadWakeCounts()
{
	Registry& registry = TheRegistry();
	std::lock_guard<std::mutex> guard(registry.lock);
	std::map<thread_id, int64> counts;
	for (const Counter* counter : registry.counters)
		counts[counter->thread] = counter->wakes.load(
			std::memory_order_relaxed);
	return counts;
}

} // namespace BPrivate
