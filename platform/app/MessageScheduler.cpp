// The process's one timer thread for message runners (see
// MessageScheduler.h).
#include "MessageScheduler.h"

#include <pthread.h>

#include <thread>

#include "Deadline.h"
#include "MessagePrivate.h"

namespace BPrivate {


MessageScheduler&
MessageScheduler::Default()
{
	// Never destroyed: its detached thread may still sleep in it while the
	// process exits, and runners in static objects may go after it.
	static MessageScheduler* scheduler = new MessageScheduler;
	return *scheduler;
}


int32
MessageScheduler::Add(const BMessenger& target, const BMessage& message,
	bigtime_t interval, int32 count)
{
	if (interval <= 0 || count == 0)
		return B_BAD_VALUE;
	// An interval beyond a lifetime never comes; clamping it keeps the
	// sums of times from overflowing.
	interval = min_c(interval, kEndlessTimeout);

	std::lock_guard<std::mutex> guard(fLock);
	int32 token = fNextToken++;
	auto [schedule, added] = fSchedules.emplace(token, Schedule{target,
		message, interval, count < 0 ? -1 : count, system_time() + interval});
	(void)added;
	// Every copy carries the mark, so a receiver can tell ticks from
	// messages that someone sent on purpose.
	MarkRunnerMessage(&schedule->second.message);
	StartThreadLocked();
	fChanged.notify_one();
	return token;
}


void
MessageScheduler::Remove(int32 token)
{
	// Taking the mutex waits out a delivery in progress; the timer thread
	// needs it for the next one and will not find this schedule again.
	std::lock_guard<std::mutex> guard(fLock);
	fSchedules.erase(token);
}


status_t
MessageScheduler::SetInterval(int32 token, bigtime_t interval)
{
	if (interval <= 0)
		return B_BAD_VALUE;
	interval = min_c(interval, kEndlessTimeout);

	std::lock_guard<std::mutex> guard(fLock);
	auto found = fSchedules.find(token);
	if (found == fSchedules.end())
		return B_BAD_VALUE;
	found->second.interval = interval;
	found->second.next = system_time() + interval;
	fChanged.notify_one();
	return B_OK;
}


status_t
MessageScheduler::SetCount(int32 token, int32 count)
{
	std::lock_guard<std::mutex> guard(fLock);
	auto found = fSchedules.find(token);
	if (found == fSchedules.end())
		return B_BAD_VALUE;
	if (count == 0)
		fSchedules.erase(found);
	else
		found->second.count = count < 0 ? -1 : count;
	return B_OK;
}


status_t
MessageScheduler::GetInfo(int32 token, bigtime_t* interval,
	int32* count) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto found = fSchedules.find(token);
	if (found == fSchedules.end())
		return B_BAD_VALUE;
	if (interval != NULL)
		*interval = found->second.interval;
	if (count != NULL)
		*count = found->second.count;
	return B_OK;
}


void
MessageScheduler::StartThreadLocked()
{
	if (fThreadStarted)
		return;
	fThreadStarted = true;
	std::thread([this] { Loop(); }).detach();
}


void
MessageScheduler::Loop()
{
	pthread_setname_np(pthread_self(), "message runner");

	std::unique_lock<std::mutex> guard(fLock);
	for (;;) {
		if (fSchedules.empty()) {
			fChanged.wait(guard);
			continue;
		}

		bigtime_t due = B_INFINITE_TIMEOUT;
		for (const auto& [token, schedule] : fSchedules)
			due = min_c(due, schedule.next);

		bigtime_t now = system_time();
		if (due > now) {
			fChanged.wait_until(guard, SteadyTimeAt(due));
			continue;
		}
		DeliverDueLocked(now);
	}
}


void
MessageScheduler::DeliverDueLocked(bigtime_t now)
{
	for (auto it = fSchedules.begin(); it != fSchedules.end();) {
		Schedule& schedule = it->second;
		if (schedule.next > now) {
			++it;
			continue;
		}

		// A full or gone target loses this tick; the schedule goes on
		// until its runner is deleted or its count runs out.
		schedule.target.SendMessage(&schedule.message, NULL, 0);

		if (schedule.count > 0 && --schedule.count == 0) {
			it = fSchedules.erase(it);
			continue;
		}

		schedule.next += schedule.interval;
		if (schedule.next <= now) {
			bigtime_t missed = (now - schedule.next) / schedule.interval + 1;
			schedule.next += missed * schedule.interval;
		}
		++it;
	}
}


} // namespace BPrivate
