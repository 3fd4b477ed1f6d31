#include "LooperPost.h"

#include <Looper.h>

#include "LooperQueue.h"
#include "TokenSpace.h"

namespace BPrivate {

status_t
LooperPost::Post(const BMessenger& target, std::function<void()> work,
	bigtime_t timeout)
{
	if (target.fLooperToken < 0)
		return B_BAD_PORT_ID;
	// The looper alone: the work has no handler to go to.
	std::shared_ptr<LooperQueue> queue;
	status_t status = TokenSpace::Default().Resolve(-1, target.fLooperToken,
		&queue);
	if (status != B_OK)
		return B_BAD_PORT_ID;
	return queue->PushWork(std::move(work), timeout);
}


bool
LooperPost::Dispatch(const BMessenger& target, BMessage* message)
{
	BLooper* looper = NULL;
	BHandler* handler = target.Target(&looper);
	if (looper == NULL)
		return false;
	if (handler == NULL)
		handler = looper->ResolveHandler(-1);
	BMessage* outer = looper->fCurrentMessage;
	looper->fCurrentMessage = message;
	looper->DispatchMessage(message, handler);
	// A handler that detached the message owns it now.
	looper->fCurrentMessage = outer;
	return true;
}

} // namespace BPrivate
