// What reached a test's handlers, in order, for the tests to wait on: each
// delivery keeps the message itself and where and how it was dispatched.
// Any thread may add and wait; waits have the watchdog.
#ifndef TEST_MESSAGE_LOG_H
#define TEST_MESSAGE_LOG_H

#include <condition_variable>
#include <mutex>
#include <vector>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>

#include "Wait.h"

namespace test {

struct Delivery {
	uint32 what;
	int32 index;       // the message's "index" field, or -1
	BHandler* handler; // NULL when the adder did not say
	thread_id thread;
	bool lockedByThread; // the looper was locked by the dispatching thread
};

class MessageLog {
public:
	// From a handler's MessageReceived: who got it, in which thread, and
	// whether that thread held the looper's lock.
	void Add(BMessage* message, BHandler* handler)
	{
		BLooper* looper = handler->Looper();
		Record(*message, handler, looper != NULL && looper->IsLocked());
	}

	// The message alone.
	void Add(const BMessage& message) { Record(message, NULL, false); }

	// True once at least count deliveries have come; false when the
	// watchdog ran out first.
	bool WaitForCount(size_t count)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(guard, kWatchdog,
			[&] { return fEntries.size() >= count; });
	}

	// True once count messages with this code have come (1: the first).
	bool WaitFor(uint32 what, size_t count = 1)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(guard, kWatchdog,
			[&] { return CountLocked(what) >= count; });
	}

	size_t Count(uint32 what) const
	{
		std::lock_guard<std::mutex> guard(fLock);
		return CountLocked(what);
	}

	std::vector<Delivery> Deliveries() const
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<Delivery> deliveries;
		for (const Entry& entry : fEntries)
			deliveries.push_back(entry.delivery);
		return deliveries;
	}

	// The latest message with this code, or an empty one.
	BMessage Last(uint32 what) const
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (auto it = fEntries.rbegin(); it != fEntries.rend(); it++) {
			if (it->message.what == what)
				return it->message;
		}
		return BMessage();
	}

	std::vector<uint32> Codes() const
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<uint32> codes;
		for (const Entry& entry : fEntries)
			codes.push_back(entry.message.what);
		return codes;
	}

	void Clear()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fEntries.clear();
	}

private:
	struct Entry {
		Delivery delivery;
		BMessage message;
	};

	void Record(const BMessage& message, BHandler* handler, bool locked)
	{
		Entry entry{ { message.what, message.GetInt32("index", -1), handler,
						 find_thread(NULL), locked },
			message };
		std::lock_guard<std::mutex> guard(fLock);
		fEntries.push_back(std::move(entry));
		fChanged.notify_all();
	}

	size_t CountLocked(uint32 what) const
	{
		size_t count = 0;
		for (const Entry& entry : fEntries)
			count += entry.message.what == what ? 1 : 0;
		return count;
	}

	mutable std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Entry> fEntries;
};

} // namespace test

#endif // TEST_MESSAGE_LOG_H
