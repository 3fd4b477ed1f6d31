// What a looper shares with the threads that talk to it: the queue of
// messages, bounded by the looper's capacity, the looper's lock, and the
// state of its life (quit requested, deleted). The looper, the registry
// and anyone in the middle of a send hold it by shared_ptr, so it outlives
// the looper and a late sender finds it closed instead of freed.
//
// Messages are owned by the queue from Push until Pop hands them on;
// Close frees whatever was still pending.
//
// The schedules of the message runners that target the looper live here
// too: the looper's thread waits for a message or the next due time,
// whichever comes first, and queues a runner's copy itself once it is due.
// A tick thus wakes the looper's thread and no other. A copy that finds
// the queue full is dropped; closing the queue ends its schedules.
#ifndef _PRIVATE_LOOPER_QUEUE_H
#define _PRIVATE_LOOPER_QUEUE_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <Message.h>
#include <OS.h>

#include "Doorbell.h"
#include "LooperClock.h"
#include "LooperLock.h"
#include "RunnerSchedule.h"

namespace BPrivate {

class LooperQueue {
public:
	struct Item {
		int32 handlerToken = -1;
		std::unique_ptr<BMessage> message;
		// Instead of a message: run as is (LooperPost.h).
		std::function<void()> work;
	};

	explicit LooperQueue(int32 capacity);

	// Waits up to timeout for room. B_WOULD_BLOCK when full and timeout is
	// 0, B_TIMED_OUT when no room came, B_BAD_PORT_ID once closed. The
	// looper's own thread never waits: it alone empties the queue.
	status_t Push(std::unique_ptr<BMessage> message, int32 handlerToken,
		bigtime_t timeout);
	// As Push, for work that the looper's thread runs instead of a message.
	status_t PushWork(std::function<void()> work, bigtime_t timeout);
	// Blocks until a message comes (true) or a quit is requested (false);
	// a quit wins over what is still pending. Queues the copies of runners
	// that have come due first.
	bool Pop(Item* item);
	int32 CountPending() const;
	int32 Capacity() const { return fCapacity; }
	// The looper's thread: takes back a message it is done with, whose
	// shell a runner's next copy reuses, so that a tick allocates nothing.
	void Recycle(std::unique_ptr<BMessage> message);

	void RequestQuit();
	bool IsQuitRequested() const;
	// Refuses every later push and frees the pending messages.
	void Close();

	// Runner schedules. AddRunner gives an id for the others, or
	// B_BAD_PORT_ID once the queue is closed. RemoveRunner queues a copy
	// that was already due, then ends the schedule: none follows once it
	// returns. The others answer B_BAD_VALUE for a schedule that ended.
	int32 AddRunner(const BMessage& message, int32 handlerToken,
		bigtime_t interval, int32 count);
	void RemoveRunner(int32 id);
	// The schedule starts again one new interval from now.
	status_t SetRunnerInterval(int32 id, bigtime_t interval);
	// A count of 0 ends the schedule; below 0 it runs without end.
	status_t SetRunnerCount(int32 id, int32 count);
	status_t GetRunnerInfo(int32 id, bigtime_t* interval, int32* count) const;

	// The clock the schedules go by (the system's until set); see
	// LooperClock.h. Running schedules start again from the new now.
	void SetClock(std::shared_ptr<LooperClock> clock);

	void SetThread(thread_id thread);
	thread_id Thread() const;

	LooperLock& Lock() { return fLock; }

	// The looper's thread has deleted the looper: Quit from another
	// thread returns.
	void MarkDeleted();
	void WaitUntilDeleted();

private:
	struct Runner {
		int32 id;
		int32 handlerToken;
		BMessage message;
		RunnerSchedule schedule;
		int32 count; // left to send; < 0 without end
	};

	status_t PushItem(Item item, bigtime_t timeout);
	Runner* FindRunnerLocked(int32 id);
	void DeliverDueLocked(bigtime_t now);
	// Queues the runner's copy and advances it; false when that ended it.
	bool DeliverLocked(Runner& runner, bigtime_t now);

	// The queued items in arrival order, in slots that grow to the most
	// ever queued at once and are reused from then on: a tick is queued
	// and popped without allocating.
	class ItemRing {
	public:
		bool empty() const { return fCount == 0; }
		size_t size() const { return fCount; }
		Item& front() { return fSlots[fHead]; }
		void push_back(Item item);
		void pop_front();
		void swap(ItemRing& other);

	private:
		std::vector<Item> fSlots;
		size_t fHead = 0;
		size_t fCount = 0;
	};
	bigtime_t NextDueLocked() const;

	const int32 fCapacity;

	mutable std::mutex fMutex;
	// Rung for a message, a runner to look at again, a quit or a close.
	Doorbell fArrived;
	std::condition_variable fRoom;
	std::condition_variable fDeletedCondition;
	ItemRing fItems;
	// Messages the looper is done with, whose shells the next copies of
	// runners reuse (Recycle).
	static constexpr int32 kSpareMessages = 4;
	std::unique_ptr<BMessage> fSpare[kSpareMessages];
	int32 fSpareCount = 0;
	bool fClosed = false;
	bool fQuitRequested = false;
	bool fDeleted = false;
	std::vector<Runner> fRunners;
	int32 fNextRunner = 1;
	// Replaced under fMutex; the looper's thread waits on its own copy.
	std::shared_ptr<LooperClock> fClock = LooperClock::System();

	std::atomic<thread_id> fThread{ -1 };
	LooperLock fLock;
};

} // namespace BPrivate

#endif // _PRIVATE_LOOPER_QUEUE_H
