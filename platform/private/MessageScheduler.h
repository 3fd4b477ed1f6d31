// The one timer of the process behind every BMessageRunner. Its thread is
// started by the first runner and sleeps on a condition variable until the
// next due time, so an idle process with a runner wakes only for ticks.
//
// Deliveries happen with the scheduler's mutex held and never wait (a send
// with timeout 0: a full queue loses the tick), so Remove, which takes the
// same mutex, returns only once no delivery of that runner is in progress,
// and none can follow. Times are absolute: a schedule advances by whole
// intervals from its start and skips the ticks it missed rather than
// sending them in a burst. Every copy is marked as a runner's
// (BPrivate::IsRunnerMessage).
#ifndef _PRIVATE_MESSAGE_SCHEDULER_H
#define _PRIVATE_MESSAGE_SCHEDULER_H

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <Message.h>
#include <Messenger.h>

namespace BPrivate {

class MessageScheduler {
public:
	static MessageScheduler& Default();

	// A token for the new schedule, or an error.
	int32 Add(const BMessenger& target, const BMessage& message,
		bigtime_t interval, int32 count);
	void Remove(int32 token);

	// The schedule starts again one new interval from now.
	status_t SetInterval(int32 token, bigtime_t interval);
	// A count of 0 ends the schedule; below 0 it runs without end.
	status_t SetCount(int32 token, int32 count);
	// B_BAD_VALUE once the schedule has ended or was removed.
	status_t GetInfo(int32 token, bigtime_t* interval, int32* count) const;

private:
	MessageScheduler() = default;

	struct Schedule {
		BMessenger target;
		BMessage message;
		bigtime_t interval;
		int32 count;      // left to send; < 0 without end
		bigtime_t next;   // system_time() of the next delivery
	};

	void StartThreadLocked();
	void Loop();
	void DeliverDueLocked(bigtime_t now);

	mutable std::mutex fLock;
	std::condition_variable fChanged;
	std::map<int32, Schedule> fSchedules;
	int32 fNextToken = 1;
	bool fThreadStarted = false;
};

} // namespace BPrivate

#endif // _PRIVATE_MESSAGE_SCHEDULER_H
