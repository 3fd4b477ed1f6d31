// The shared queue and life state of a looper (see LooperQueue.h).
#include "LooperQueue.h"

#include <Looper.h>

#include "Deadline.h"

namespace BPrivate {


LooperQueue::LooperQueue(int32 capacity)
	:
	fCapacity(capacity > 0 ? capacity : B_LOOPER_PORT_DEFAULT_CAPACITY)
{
}


status_t
LooperQueue::Push(std::unique_ptr<BMessage> message, int32 handlerToken,
	bigtime_t timeout)
{
	if (timeout > 0 && fThread.load() == find_thread(NULL))
		timeout = 0;

	std::unique_lock<std::mutex> guard(fMutex);
	auto hasRoom = [this] {
		return fClosed || (int32)fItems.size() < fCapacity;
	};
	if (!hasRoom()) {
		if (timeout <= 0)
			return B_WOULD_BLOCK;
		if (IsEndless(timeout))
			fRoom.wait(guard, hasRoom);
		else if (!fRoom.wait_until(guard, DeadlineAfter(timeout), hasRoom))
			return B_TIMED_OUT;
	}
	if (fClosed)
		return B_BAD_PORT_ID;

	fItems.push_back(Item{handlerToken, std::move(message)});
	fArrived.notify_one();
	return B_OK;
}


bool
LooperQueue::Pop(Item* item)
{
	std::unique_lock<std::mutex> guard(fMutex);
	fArrived.wait(guard, [this] {
		return fQuitRequested || fClosed || !fItems.empty();
	});
	if (fQuitRequested || fClosed)
		return false;

	*item = std::move(fItems.front());
	fItems.pop_front();
	fRoom.notify_one();
	return true;
}


int32
LooperQueue::CountPending() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return (int32)fItems.size();
}


void
LooperQueue::RequestQuit()
{
	std::lock_guard<std::mutex> guard(fMutex);
	fQuitRequested = true;
	fArrived.notify_all();
}


bool
LooperQueue::IsQuitRequested() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fQuitRequested;
}


void
LooperQueue::Close()
{
	std::deque<Item> pending;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fClosed = true;
		pending.swap(fItems);
		fArrived.notify_all();
		fRoom.notify_all();
	}
	// The messages die here, outside the mutex.
}


void
LooperQueue::SetThread(thread_id thread)
{
	fThread.store(thread);
}


thread_id
LooperQueue::Thread() const
{
	return fThread.load();
}


void
LooperQueue::MarkDeleted()
{
	std::lock_guard<std::mutex> guard(fMutex);
	fDeleted = true;
	fDeletedCondition.notify_all();
}


void
LooperQueue::WaitUntilDeleted()
{
	std::unique_lock<std::mutex> guard(fMutex);
	fDeletedCondition.wait(guard, [this] { return fDeleted; });
}


} // namespace BPrivate
