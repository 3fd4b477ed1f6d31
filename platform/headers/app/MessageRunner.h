// Sends copies of one message to a target at a fixed interval, count times
// (without end for a count of -1). The copies come at whole intervals from
// the start, however long each takes to handle, and the target's own
// thread delivers them: no other thread wakes for a tick. Deleting a
// runner stops its deliveries: once the destructor has returned, no
// further copy is sent. A copy that finds the target's queue full is
// dropped rather than queued late, and ticks missed while the target was
// busy are skipped, not sent in a burst.
//
// InitCheck fails (B_BAD_VALUE) for an invalid target, a null message, an
// interval <= 0 or a count of 0. GetInfo gives the interval and the count
// still to send; once a limited count has run out, or the target's looper
// has gone, it fails.
#ifndef _MESSAGE_RUNNER_H
#define _MESSAGE_RUNNER_H

#include <memory>

#include <Messenger.h>

class BMessage;
namespace BPrivate {
class LooperQueue;
}

class BMessageRunner {
public:
	BMessageRunner(BMessenger target, const BMessage* message,
		bigtime_t interval, int32 count = -1);
	BMessageRunner(BMessenger target, const BMessage* message,
		bigtime_t interval, int32 count, BMessenger replyTo);
	virtual ~BMessageRunner();

	status_t InitCheck() const;
	status_t SetInterval(bigtime_t interval);
	status_t SetCount(int32 count);
	status_t GetInfo(bigtime_t* interval, int32* count) const;

private:
	BMessageRunner(const BMessageRunner&) = delete;
	BMessageRunner& operator=(const BMessageRunner&) = delete;

	void InitData(const BMessenger& target, const BMessage* message,
		bigtime_t interval, int32 count);

	std::shared_ptr<BPrivate::LooperQueue> fQueue; // the target's
	int32 fToken; // of the schedule in fQueue, or why there is none
};

#endif // _MESSAGE_RUNNER_H
