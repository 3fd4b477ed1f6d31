// Something that sends a message of its own to a target when invoked:
// controls and menu items. The invoker owns its message.
#ifndef _INVOKER_H
#define _INVOKER_H

#include <Messenger.h>

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
	BInvoker();
	BInvoker(BMessage* message, const BHandler* handler,
		const BLooper* looper = NULL);
	BInvoker(BMessage* message, BMessenger target);
	virtual ~BInvoker();

	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const;
	uint32 Command() const;

	// B_BAD_VALUE, leaving no target, when no messenger can be made for
	// them; both null clears the target.
	virtual status_t SetTarget(const BHandler* handler,
		const BLooper* looper = NULL);
	virtual status_t SetTarget(BMessenger messenger);
	bool IsTargetLocal() const;
	BHandler* Target(BLooper** looper = NULL) const;
	BMessenger Messenger() const;

	status_t SetHandlerForReply(BHandler* handler);
	BHandler* HandlerForReply() const;

	// Sends a copy of message, or of the invoker's own message when null,
	// waiting for room in the target's queue unless the target is the
	// calling looper (then a full queue fails at once).
	virtual status_t Invoke(BMessage* message = NULL);

private:
	BMessage* fMessage;
	BMessenger fMessenger;
	BHandler* fReplyTo;
};

#endif // _INVOKER_H
