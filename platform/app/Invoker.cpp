// Invokers: a message of their own and a messenger to send it through.
#include <Invoker.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>


BInvoker::BInvoker() :
	fMessage(NULL),
	fReplyTo(NULL)
{
}


BInvoker::BInvoker(BMessage* message, const BHandler* handler,
	const BLooper* looper) :
	fMessage(message),
	fReplyTo(NULL)
{
	SetTarget(handler, looper);
}


BInvoker::BInvoker(BMessage* message, BMessenger target) :
	fMessage(message),
	fMessenger(target),
	fReplyTo(NULL)
{
}


BInvoker::~BInvoker()
{
	delete fMessage;
}


status_t
BInvoker::SetMessage(BMessage* message)
{
	if (message != fMessage) {
		delete fMessage;
		fMessage = message;
	}
	return B_OK;
}


BMessage*
BInvoker::Message() const
{
	return fMessage;
}


uint32
BInvoker::Command() const
{
	return fMessage != NULL ? fMessage->what : 0;
}


status_t
BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	if (handler == NULL && looper == NULL) {
		fMessenger = BMessenger();
		return B_OK;
	}

	status_t status;
	BMessenger messenger(handler, looper, &status);
	if (status != B_OK) {
		fMessenger = BMessenger();
		return B_BAD_VALUE;
	}
	fMessenger = messenger;
	return B_OK;
}


status_t
BInvoker::SetTarget(BMessenger messenger)
{
	fMessenger = messenger;
	return B_OK;
}


bool
BInvoker::IsTargetLocal() const
{
	return fMessenger.IsTargetLocal();
}


BHandler*
BInvoker::Target(BLooper** looper) const
{
	return fMessenger.Target(looper);
}


BMessenger
BInvoker::Messenger() const
{
	return fMessenger;
}


status_t
BInvoker::SetHandlerForReply(BHandler* handler)
{
	fReplyTo = handler;
	return B_OK;
}


BHandler*
BInvoker::HandlerForReply() const
{
	return fReplyTo;
}


status_t
BInvoker::Invoke(BMessage* message)
{
	if (message == NULL)
		message = fMessage;
	if (message == NULL)
		return B_BAD_VALUE;

	// A control whose target is its own window invokes from that window's
	// thread; a messenger never lets a looper wait for room in its own
	// queue, so a full queue fails the invocation instead of hanging it.
	return fMessenger.SendMessage(message, fReplyTo, B_INFINITE_TIMEOUT);
}
