// What a looper shares with the threads that talk to it: the queue of
// messages, bounded by the looper's capacity, the looper's lock, and the
// state of its life (quit requested, deleted). The looper, the registry
// and anyone in the middle of a send hold it by shared_ptr, so it outlives
// the looper and a late sender finds it closed instead of freed.
//
// Messages are owned by the queue from Push until Pop hands them on;
// Close frees whatever was still pending.
#ifndef _PRIVATE_LOOPER_QUEUE_H
#define _PRIVATE_LOOPER_QUEUE_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <Message.h>
#include <OS.h>

#include "LooperLock.h"

namespace BPrivate {

class LooperQueue {
public:
	struct Item {
		int32 handlerToken = -1;
		std::unique_ptr<BMessage> message;
	};

	explicit LooperQueue(int32 capacity);

	// Waits up to timeout for room. B_WOULD_BLOCK when full and timeout is
	// 0, B_TIMED_OUT when no room came, B_BAD_PORT_ID once closed. The
	// looper's own thread never waits: it alone empties the queue.
	status_t Push(std::unique_ptr<BMessage> message, int32 handlerToken,
		bigtime_t timeout);
	// Blocks until a message comes (true) or a quit is requested (false);
	// a quit wins over what is still pending.
	bool Pop(Item* item);
	int32 CountPending() const;
	int32 Capacity() const { return fCapacity; }

	void RequestQuit();
	bool IsQuitRequested() const;
	// Refuses every later push and frees the pending messages.
	void Close();

	void SetThread(thread_id thread);
	thread_id Thread() const;

	LooperLock& Lock() { return fLock; }

	// The looper's thread has deleted the looper: Quit from another
	// thread returns.
	void MarkDeleted();
	void WaitUntilDeleted();

private:
	const int32 fCapacity;

	mutable std::mutex fMutex;
	std::condition_variable fArrived;
	std::condition_variable fRoom;
	std::condition_variable fDeletedCondition;
	std::deque<Item> fItems;
	bool fClosed = false;
	bool fQuitRequested = false;
	bool fDeleted = false;

	std::atomic<thread_id> fThread{-1};
	LooperLock fLock;
};

} // namespace BPrivate

#endif // _PRIVATE_LOOPER_QUEUE_H
