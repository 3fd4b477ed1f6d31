// Message runners: handles on schedules kept in the target looper's queue
// (see LooperQueue.h), so that the looper's own thread delivers each copy
// when it comes due, without a timer thread between.
#include <MessageRunner.h>

#include <Message.h>

#include "LooperQueue.h"
#include "MessagePrivate.h"
#include "TokenSpace.h"

using BPrivate::LooperQueue;
using BPrivate::TokenSpace;


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message,
	bigtime_t interval, int32 count) :
	fToken(B_NO_INIT)
{
	InitData(target, message, interval, count);
}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message,
	bigtime_t interval, int32 count, BMessenger replyTo) :
	fToken(B_NO_INIT)
{
	// No replies travel in this platform; the argument stays for the API.
	(void)replyTo;
	InitData(target, message, interval, count);
}


BMessageRunner::~BMessageRunner()
{
	if (fToken >= 0)
		fQueue->RemoveRunner(fToken);
}


void
BMessageRunner::InitData(const BMessenger& target, const BMessage* message,
	bigtime_t interval, int32 count)
{
	if (message == NULL || interval <= 0 || count == 0) {
		fToken = B_BAD_VALUE;
		return;
	}
	std::shared_ptr<LooperQueue> queue;
	if (TokenSpace::Default().Resolve(target.fHandlerToken, target.fLooperToken,
			&queue)
		!= B_OK) {
		fToken = B_BAD_VALUE;
		return;
	}
	// Every copy carries the mark, so a receiver can tell ticks from
	// messages that someone sent on purpose.
	BMessage copy(*message);
	BPrivate::MarkRunnerMessage(&copy);
	int32 token = queue->AddRunner(copy, target.fHandlerToken, interval, count);
	if (token < 0) {
		// The looper went between the two questions.
		fToken = B_BAD_VALUE;
		return;
	}
	fQueue = std::move(queue);
	fToken = token;
}


status_t
BMessageRunner::InitCheck() const
{
	return fToken >= 0 ? B_OK : fToken;
}


status_t
BMessageRunner::SetInterval(bigtime_t interval)
{
	if (fToken < 0)
		return fToken;
	return fQueue->SetRunnerInterval(fToken, interval);
}


status_t
BMessageRunner::SetCount(int32 count)
{
	if (fToken < 0)
		return fToken;
	return fQueue->SetRunnerCount(fToken, count);
}


status_t
BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	if (fToken < 0)
		return fToken;
	return fQueue->GetRunnerInfo(fToken, interval, count);
}
