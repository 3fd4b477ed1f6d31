// Messengers: targets named by tokens, resolved in the registry at every
// use (see Messenger.h).
#include <Messenger.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include "LooperQueue.h"
#include "TokenSpace.h"

using BPrivate::LooperQueue;
using BPrivate::TokenSpace;


BMessenger::BMessenger() :
	fHandlerToken(-1),
	fLooperToken(-1)
{
}


BMessenger::BMessenger(const BHandler* handler, const BLooper* looper,
	status_t* result) :
	fHandlerToken(-1),
	fLooperToken(-1)
{
	TokenSpace& space = TokenSpace::Default();
	status_t status = B_OK;

	if (handler == NULL && looper == NULL)
		status = B_BAD_VALUE;
	else if (handler == NULL) {
		// The looper's preferred handler, chosen when the message arrives.
		int32 looperToken = static_cast<const BHandler*>(looper)->fToken;
		status = space.Resolve(-1, looperToken, NULL);
		if (status == B_OK)
			fLooperToken = looperToken;
	} else {
		// The registry, not the handler's own link, says where it belongs:
		// it can be read without the looper's lock.
		int32 handlerLooper = space.LooperOf(handler->fToken);
		if (handlerLooper < 0)
			status = B_BAD_HANDLER;
		else if (looper != NULL
			&& handlerLooper != static_cast<const BHandler*>(looper)->fToken)
			status = B_MISMATCHED_VALUES;
		else {
			fHandlerToken = handler->fToken;
			fLooperToken = handlerLooper;
		}
	}

	if (result != NULL)
		*result = status;
}


BMessenger::BMessenger(const BMessenger& other) :
	fHandlerToken(other.fHandlerToken),
	fLooperToken(other.fLooperToken)
{
}


BMessenger::~BMessenger()
{
}


BMessenger&
BMessenger::operator=(const BMessenger& other)
{
	fHandlerToken = other.fHandlerToken;
	fLooperToken = other.fLooperToken;
	return *this;
}


bool
BMessenger::operator==(const BMessenger& other) const
{
	return fHandlerToken == other.fHandlerToken
		&& fLooperToken == other.fLooperToken;
}


bool
BMessenger::IsTargetLocal() const
{
	// Every looper lives in this process.
	return fLooperToken >= 0;
}


BHandler*
BMessenger::Target(BLooper** looper) const
{
	BHandler* handler = NULL;
	BLooper* targetLooper = NULL;
	if (fLooperToken < 0
		|| TokenSpace::Default().Target(fHandlerToken, fLooperToken, &handler,
			   &targetLooper)
			!= B_OK) {
		handler = NULL;
		targetLooper = NULL;
	}
	if (looper != NULL)
		*looper = targetLooper;
	return handler;
}


bool
BMessenger::LockTarget() const
{
	return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}


status_t
BMessenger::LockTargetWithTimeout(bigtime_t timeout) const
{
	if (fLooperToken < 0)
		return B_BAD_VALUE;
	return TokenSpace::Default().LockTarget(fHandlerToken, fLooperToken,
		timeout);
}


status_t
BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BMessage message(command);
	return SendMessage(&message, replyTo, B_INFINITE_TIMEOUT);
}


status_t
BMessenger::SendMessage(BMessage* message, BHandler* replyTo,
	bigtime_t timeout) const
{
	// No replies travel in this platform, but the reply handler, or the
	// sending looper, tells the receiver who sent the message.
	if (message == NULL)
		return B_BAD_VALUE;
	if (fLooperToken < 0)
		return B_BAD_PORT_ID;

	std::shared_ptr<LooperQueue> queue;
	status_t status = TokenSpace::Default().Resolve(fHandlerToken, fLooperToken,
		&queue);
	if (status != B_OK)
		return status;

	// Should the looper die from here on, the closed queue refuses the
	// message or frees it unread; the looper re-checks the handler when
	// the message comes up.
	auto copy = std::make_unique<BMessage>(*message);
	BPrivate::SetReturnAddress(copy.get(), replyTo);
	return queue->Push(std::move(copy), fHandlerToken, timeout);
}


bool
BMessenger::IsValid() const
{
	return fLooperToken >= 0
		&& TokenSpace::Default().Resolve(fHandlerToken, fLooperToken, NULL)
		== B_OK;
}
