// A messenger names a handler and its looper by their tokens, never by
// pointer. Sending through it to a target that has been deleted, or whose
// looper has quit, fails with an error and touches nothing: B_BAD_PORT_ID
// when the looper is gone, B_BAD_HANDLER when the handler is gone or no
// longer belongs to that looper. A message already queued for a handler
// that goes away before it is dispatched is dropped. A messenger may be
// used from any thread.
#ifndef _MESSENGER_H
#define _MESSENGER_H

#include <OS.h>

class BHandler;
class BLooper;
class BMessage;

namespace BPrivate {
class LooperPost;
}

class BMessenger {
public:
	BMessenger();
	// The handler's looper is taken when looper is null; a handler without
	// a looper makes an invalid messenger (result B_BAD_HANDLER), so does a
	// looper the handler does not belong to (B_MISMATCHED_VALUES). With a
	// null handler the target is the looper's preferred handler, or the
	// looper itself when it has none.
	BMessenger(const BHandler* handler, const BLooper* looper = NULL,
		status_t* result = NULL);
	BMessenger(const BMessenger& other);
	~BMessenger();

	BMessenger& operator=(const BMessenger& other);
	bool operator==(const BMessenger& other) const;
	bool operator!=(const BMessenger& other) const { return !(*this == other); }

	bool IsTargetLocal() const;
	// The handler, and its looper through looper, while they exist.
	BHandler* Target(BLooper** looper) const;
	// Locks the target's looper and returns true while the target exists.
	bool LockTarget() const;
	status_t LockTargetWithTimeout(bigtime_t timeout) const;

	// Queues a copy of the message for the target, waiting up to timeout
	// for room in the queue: B_WOULD_BLOCK at once for a timeout of 0,
	// B_TIMED_OUT when no room came. A looper's own thread never waits for
	// room in its own queue, which only it could make.
	status_t SendMessage(uint32 command, BHandler* replyTo = NULL) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = NULL,
		bigtime_t timeout = B_INFINITE_TIMEOUT) const;

	bool IsValid() const;

private:
	friend class BMessageRunner;
	friend class BPrivate::LooperPost;

	int32 fHandlerToken; // -1: the looper's preferred handler
	int32 fLooperToken;  // -1: no target
};

#endif // _MESSENGER_H
