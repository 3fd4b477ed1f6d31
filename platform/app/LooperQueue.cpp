// The shared queue and life state of a looper (see LooperQueue.h).
#include "LooperQueue.h"

#include <algorithm>

#include <Looper.h>

#include "Deadline.h"
#include "ThreadWakes.h"

namespace BPrivate {


LooperQueue::LooperQueue(int32 capacity) :
	fCapacity(capacity > 0 ? capacity : B_LOOPER_PORT_DEFAULT_CAPACITY)
{
}


status_t
LooperQueue::Push(std::unique_ptr<BMessage> message, int32 handlerToken,
	bigtime_t timeout)
{
	return PushItem(Item{ handlerToken, std::move(message), nullptr }, timeout);
}


status_t
LooperQueue::PushWork(std::function<void()> work, bigtime_t timeout)
{
	return PushItem(Item{ -1, nullptr, std::move(work) }, timeout);
}


status_t
LooperQueue::PushItem(Item item, bigtime_t timeout)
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

	fItems.push_back(std::move(item));
	fArrived.Ring();
	return B_OK;
}


bool
LooperQueue::Pop(Item* item)
{
	std::unique_lock<std::mutex> guard(fMutex);
	for (;;) {
		if (fQuitRequested || fClosed)
			return false;
		if (!fRunners.empty())
			DeliverDueLocked(fClock->Now());
		if (!fItems.empty())
			break;
		bigtime_t due = NextDueLocked();
		uint32_t ticket = fArrived.Arm();
		std::shared_ptr<LooperClock> clock = fClock;
		guard.unlock();
		clock->Wait(fArrived, ticket, due);
		CountWake();
		guard.lock();
	}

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
	fArrived.Ring();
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
	ItemRing pending;
	std::vector<Runner> runners;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fClosed = true;
		pending.swap(fItems);
		runners.swap(fRunners);
		fArrived.Ring();
		fRoom.notify_all();
	}
	// The messages die here, outside the mutex.
}


int32
LooperQueue::AddRunner(const BMessage& message, int32 handlerToken,
	bigtime_t interval, int32 count)
{
	if (interval <= 0 || count == 0)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(fMutex);
	if (fClosed)
		return B_BAD_PORT_ID;
	Runner runner{ fNextRunner++, handlerToken, message, {},
		count < 0 ? -1 : count };
	runner.schedule.Start(fClock->Now(), interval);
	fRunners.push_back(std::move(runner));
	// The shells its copies are made in, made now: a tick queued while
	// others wait (a looper that fell behind, a message between two
	// ticks) takes one of these rather than allocating.
	while (fSpareCount < kSpareMessages)
		fSpare[fSpareCount++] = std::make_unique<BMessage>();
	// The looper may be waiting for a later time, or for ever.
	fArrived.Ring();
	return fRunners.back().id;
}


void
LooperQueue::RemoveRunner(int32 id)
{
	BMessage gone;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		Runner* runner = FindRunnerLocked(id);
		if (runner == NULL)
			return;
		// A copy that came due before the runner went was as good as
		// sent; it goes out as it would have with a thread of its own.
		bigtime_t now = fClock->Now();
		if (runner->schedule.IsDue(now) && !DeliverLocked(*runner, now))
			return;
		runner = FindRunnerLocked(id);
		gone = std::move(runner->message);
		fRunners.erase(fRunners.begin() + (runner - fRunners.data()));
	}
	// The message dies here, outside the mutex.
}


status_t
LooperQueue::SetRunnerInterval(int32 id, bigtime_t interval)
{
	if (interval <= 0)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(fMutex);
	Runner* runner = FindRunnerLocked(id);
	if (runner == NULL)
		return B_BAD_VALUE;
	runner->schedule.Start(fClock->Now(), interval);
	fArrived.Ring();
	return B_OK;
}


status_t
LooperQueue::SetRunnerCount(int32 id, int32 count)
{
	BMessage gone;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		Runner* runner = FindRunnerLocked(id);
		if (runner == NULL)
			return B_BAD_VALUE;
		if (count != 0) {
			runner->count = count < 0 ? -1 : count;
			return B_OK;
		}
		gone = std::move(runner->message);
		fRunners.erase(fRunners.begin() + (runner - fRunners.data()));
	}
	return B_OK;
}


status_t
LooperQueue::GetRunnerInfo(int32 id, bigtime_t* interval, int32* count) const
{
	std::lock_guard<std::mutex> guard(fMutex);
	for (const Runner& runner : fRunners) {
		if (runner.id != id)
			continue;
		if (interval != NULL)
			*interval = runner.schedule.interval;
		if (count != NULL)
			*count = runner.count;
		return B_OK;
	}
	return B_BAD_VALUE;
}


LooperQueue::Runner*
LooperQueue::FindRunnerLocked(int32 id)
{
	for (Runner& runner : fRunners) {
		if (runner.id == id)
			return &runner;
	}
	return NULL;
}


void
LooperQueue::Recycle(std::unique_ptr<BMessage> message)
{
	if (message == nullptr)
		return;
	std::lock_guard<std::mutex> guard(fMutex);
	if (fSpareCount < kSpareMessages && !fClosed)
		fSpare[fSpareCount++] = std::move(message);
	// Otherwise it goes here, with the mutex held: a bare shell, quick to
	// free.
}


void
LooperQueue::ItemRing::push_back(Item item)
{
	if (fCount == fSlots.size()) {
		std::vector<Item> slots(std::max<size_t>(8, fSlots.size() * 2));
		for (size_t i = 0; i < fCount; i++)
			slots[i] = std::move(fSlots[(fHead + i) % fSlots.size()]);
		fSlots.swap(slots);
		fHead = 0;
	}
	fSlots[(fHead + fCount) % fSlots.size()] = std::move(item);
	fCount++;
}


void
LooperQueue::ItemRing::pop_front()
{
	fSlots[fHead] = Item();
	fHead = (fHead + 1) % fSlots.size();
	fCount--;
}


void
LooperQueue::ItemRing::swap(ItemRing& other)
{
	fSlots.swap(other.fSlots);
	std::swap(fHead, other.fHead);
	std::swap(fCount, other.fCount);
}


void
LooperQueue::DeliverDueLocked(bigtime_t now)
{
	// In the order they came due; each runner at most once, since a
	// delivery moves its next time past now.
	for (;;) {
		Runner* earliest = NULL;
		for (Runner& runner : fRunners) {
			if (runner.schedule.IsDue(now)
				&& (earliest == NULL
					|| runner.schedule.next < earliest->schedule.next))
				earliest = &runner;
		}
		if (earliest == NULL)
			return;
		DeliverLocked(*earliest, now);
	}
}


bool
LooperQueue::DeliverLocked(Runner& runner, bigtime_t now)
{
	// A full queue loses this tick; the schedule goes on.
	if ((int32)fItems.size() < fCapacity) {
		std::unique_ptr<BMessage> copy;
		if (fSpareCount > 0) {
			copy = std::move(fSpare[--fSpareCount]);
			*copy = runner.message;
		} else
			copy = std::make_unique<BMessage>(runner.message);
		fItems.push_back(Item{ runner.handlerToken, std::move(copy), nullptr });
		fArrived.Ring();
	}
	if (runner.count > 0 && --runner.count == 0) {
		fRunners.erase(fRunners.begin() + (&runner - fRunners.data()));
		return false;
	}
	runner.schedule.Advance(now);
	return true;
}


bigtime_t
LooperQueue::NextDueLocked() const
{
	bigtime_t due = B_INFINITE_TIMEOUT;
	for (const Runner& runner : fRunners)
		due = min_c(due, runner.schedule.next);
	return due;
}


void
LooperQueue::SetClock(std::shared_ptr<LooperClock> clock)
{
	std::lock_guard<std::mutex> guard(fMutex);
	fClock = std::move(clock);
	bigtime_t now = fClock->Now();
	for (Runner& runner : fRunners)
		runner.schedule.Start(now, runner.schedule.interval);
	// The looper's thread may be waiting on the old clock.
	fArrived.Ring();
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
