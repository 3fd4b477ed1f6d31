// Message runners: thin handles on schedules of the process's one timer
// (see MessageScheduler.h).
#include <MessageRunner.h>

#include <Message.h>

#include "MessageScheduler.h"

using BPrivate::MessageScheduler;


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message,
	bigtime_t interval, int32 count)
	:
	fToken(B_NO_INIT)
{
	InitData(target, message, interval, count);
}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message,
	bigtime_t interval, int32 count, BMessenger replyTo)
	:
	fToken(B_NO_INIT)
{
	// No replies travel in this platform; the argument stays for the API.
	(void)replyTo;
	InitData(target, message, interval, count);
}


BMessageRunner::~BMessageRunner()
{
	if (fToken >= 0)
		MessageScheduler::Default().Remove(fToken);
}


void
BMessageRunner::InitData(const BMessenger& target, const BMessage* message,
	bigtime_t interval, int32 count)
{
	if (message == NULL || interval <= 0 || count == 0 || !target.IsValid()) {
		fToken = B_BAD_VALUE;
		return;
	}
	fToken = MessageScheduler::Default().Add(target, *message, interval,
		count);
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
	return MessageScheduler::Default().SetInterval(fToken, interval);
}


status_t
BMessageRunner::SetCount(int32 count)
{
	if (fToken < 0)
		return fToken;
	return MessageScheduler::Default().SetCount(fToken, count);
}


status_t
BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	if (fToken < 0)
		return fToken;
	return MessageScheduler::Default().GetInfo(fToken, interval, count);
}
