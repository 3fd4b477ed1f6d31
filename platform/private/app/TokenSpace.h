// The process-wide registry of handlers and loopers: the platform's own
// global state. Every BHandler gets a token here on construction and loses
// it on destruction; a looper is registered with its shared queue as well.
// Messengers hold tokens only and come here to find their target, so a
// deleted handler or looper is simply absent and a send to it fails.
//
// Tokens are never reused: a stale messenger can never reach a newer object
// that happens to live at the same address.
//
// One mutex guards it all. It is taken last (after a looper's lock), and
// nothing else is locked or waited for while it is held.
#ifndef _PRIVATE_TOKEN_SPACE_H
#define _PRIVATE_TOKEN_SPACE_H

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <OS.h>

class BHandler;
class BLooper;
class BWindow;

namespace BPrivate {

class LooperQueue;

class TokenSpace {
public:
	static TokenSpace& Default();

	int32 AddHandler(BHandler* handler);
	void RemoveHandler(int32 token);
	// Which looper the handler belongs to now, -1 for none. BLooper keeps
	// this in step with the handler's own link under the looper's lock.
	void SetHandlerLooper(int32 token, int32 looperToken);
	int32 LooperOf(int32 handlerToken) const;

	void AddLooper(int32 token, BLooper* looper,
		std::shared_ptr<LooperQueue> queue);
	void RemoveLooper(int32 token);
	void SetLooperThread(int32 token, thread_id thread);
	// Called by a window as it is made, with itself as both: the registry
	// then lists the looper as that window, so that the app kit can hand
	// out and ask its windows to quit without knowing what one is.
	void MarkWindow(const BLooper* looper, BWindow* window);

	// The target's queue, or B_BAD_PORT_ID when the looper is gone and
	// B_BAD_HANDLER when the handler is gone or belongs elsewhere. A
	// handler token of -1 (the preferred handler) or the looper's own
	// token needs the looper only.
	status_t Resolve(int32 handlerToken, int32 looperToken,
		std::shared_ptr<LooperQueue>* queue) const;
	// Both objects while they exist, with Resolve's results; handler is
	// NULL for a handler token of -1.
	status_t Target(int32 handlerToken, int32 looperToken, BHandler** handler,
		BLooper** looper) const;
	// Locks the target's looper and returns B_OK only while the target
	// still exists, checked again once the lock is held; the looper comes
	// back through looper. The looper's lock lives in its shared queue, so
	// waiting for it is safe while the looper is being deleted.
	status_t LockTarget(int32 handlerToken, int32 looperToken,
		bigtime_t timeout, BLooper** looper = NULL) const;
	// Locks a looper known only by its address, which may be stale: the
	// address is looked up here before anything of the looper is touched,
	// so a looper that has been deleted gives B_BAD_PORT_ID.
	status_t LockLooper(const BLooper* looper, bigtime_t timeout) const;
	// The queue of a looper known only by its address, which may be
	// stale: B_BAD_PORT_ID when it is not (or no longer) registered.
	status_t QueueOf(const BLooper* looper,
		std::shared_ptr<LooperQueue>* queue) const;

	// The handler when it still belongs to the looper, else NULL.
	BHandler* HandlerIn(int32 handlerToken, int32 looperToken) const;

	BLooper* LooperForThread(thread_id thread) const;

	enum class WindowKind : int8 { Window, Other };
	struct LooperInfo {
		int32 token;
		BLooper* looper;
		WindowKind kind;
		BWindow* window; // NULL unless kind is Window
	};
	// In order of creation.
	std::vector<LooperInfo> Loopers() const;

private:
	TokenSpace() = default;

	struct HandlerEntry {
		BHandler* handler;
		int32 looperToken;
	};
	struct LooperEntry {
		BLooper* looper;
		std::shared_ptr<LooperQueue> queue;
		thread_id thread;
		WindowKind kind;
		BWindow* window;
	};

	mutable std::mutex fLock;
	std::unordered_map<int32, HandlerEntry> fHandlers;
	std::map<int32, LooperEntry> fLoopers;
	std::unordered_map<const BLooper*, int32> fLooperTokens;
	int32 fNextToken = 1;
};

} // namespace BPrivate

#endif // _PRIVATE_TOKEN_SPACE_H
