// Running code in a looper's thread: the looper's queue takes work beside
// its messages. The work runs in the looper's thread with the looper
// locked, after the messages queued before it, as a message's handling
// would; it counts against the queue's capacity as a message does. Work
// that the looper never gets to (it quits, or is deleted) is destroyed
// unrun, so that a waiter on its reply hears so at once.
//
// Threads: any. A looper's own thread must not wait for a reply from its
// own queue: nothing would run it.
#ifndef _PRIVATE_LOOPER_POST_H
#define _PRIVATE_LOOPER_POST_H

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include <Messenger.h>
#include <OS.h>

namespace BPrivate {

class LooperPost {
public:
	// Waits up to timeout for room in the queue (not in the looper's own
	// thread, which never waits). B_BAD_PORT_ID when the looper is gone,
	// B_WOULD_BLOCK or B_TIMED_OUT when no room came.
	static status_t Post(const BMessenger& target, std::function<void()> work,
		bigtime_t timeout = B_INFINITE_TIMEOUT);

	// Post with a reply: on B_OK, *reply holds what work returns (or
	// throws), or a broken promise when the looper never ran it.
	template<typename Work>
	static status_t Call(const BMessenger& target, Work work,
		std::future<std::invoke_result_t<Work>>* reply,
		bigtime_t timeout = B_INFINITE_TIMEOUT);

	// From work running in the looper's thread: dispatches message to the
	// messenger's target as if it had come through the queue (the
	// looper's current message while it is handled). False when the
	// target has gone.
	static bool Dispatch(const BMessenger& target, BMessage* message);
};


template<typename Work>
status_t
LooperPost::Call(const BMessenger& target, Work work,
	std::future<std::invoke_result_t<Work>>* reply, bigtime_t timeout)
{
	typedef std::invoke_result_t<Work> Result;
	// Shared, so that the queued function stays copyable.
	auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
	*reply = task->get_future();
	return Post(
		target, [task] { (*task)(); }, timeout);
}

} // namespace BPrivate

#endif // _PRIVATE_LOOPER_POST_H
