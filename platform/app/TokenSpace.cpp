// The registry of handler and looper tokens (see TokenSpace.h).
#include "TokenSpace.h"

#include "LooperQueue.h"

namespace BPrivate {


TokenSpace&
TokenSpace::Default()
{
	// Never destroyed: handlers in static objects of other images may
	// unregister after this image's statics are gone.
	static TokenSpace* space = new TokenSpace;
	return *space;
}


int32
TokenSpace::AddHandler(BHandler* handler)
{
	std::lock_guard<std::mutex> guard(fLock);
	// Numbers count up and freed ones are not handed out again, so a messenger that outlives its
	// handler does not end up naming a newer one.
	int32 token = fNextToken++;
	// The -1 means no looper yet. LooperOf gives the same answer for an unknown token, so its
	// callers cannot tell the two apart.
	fHandlers[token] = HandlerEntry{ handler, -1 };
	return token;
}


void
TokenSpace::RemoveHandler(int32 token)
{
	std::lock_guard<std::mutex> guard(fLock);
	fHandlers.erase(token);
}


void
TokenSpace::SetHandlerLooper(int32 token, int32 looperToken)
{
	std::lock_guard<std::mutex> guard(fLock);
	auto found = fHandlers.find(token);
	if (found != fHandlers.end())
		found->second.looperToken = looperToken;
}


int32
TokenSpace::LooperOf(int32 handlerToken) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto found = fHandlers.find(handlerToken);
	if (found == fHandlers.end())
		return -1;
	return found->second.looperToken;
}


void
TokenSpace::AddLooper(int32 token, BLooper* looper,
	std::shared_ptr<LooperQueue> queue)
{
	std::lock_guard<std::mutex> guard(fLock);
	fLoopers[token] = LooperEntry{ looper, std::move(queue), -1,
		WindowKind::Other, NULL };
	// This index finds a looper by address alone, so MarkWindow, LockLooper and QueueOf never have
	// to follow a pointer that may be stale.
	fLooperTokens[looper] = token;
}


void
TokenSpace::RemoveLooper(int32 token)
{
	std::shared_ptr<LooperQueue> queue;
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto found = fLoopers.find(token);
		if (found == fLoopers.end())
			return;
		queue = std::move(found->second.queue);
		auto byAddress = fLooperTokens.find(found->second.looper);
		// A newer looper may have registered at the same address. If 5 and then 9 were added
		// there, removing 5 must leave the index naming 9.
		if (byAddress != fLooperTokens.end() && byAddress->second == token)
			fLooperTokens.erase(byAddress);
		// Handler entries may go on naming this token; lookups still fail, because Resolve and
		// Target check the looper first.
		fLoopers.erase(found);
	}
	// The last reference may go here; never free it under the mutex.
	queue.reset();
}


void
TokenSpace::SetLooperThread(int32 token, thread_id thread)
{
	std::lock_guard<std::mutex> guard(fLock);
	auto found = fLoopers.find(token);
	if (found != fLoopers.end())
		found->second.thread = thread;
}


void
TokenSpace::MarkWindow(const BLooper* looper, BWindow* window)
{
	std::lock_guard<std::mutex> guard(fLock);
	auto token = fLooperTokens.find(looper);
	if (token == fLooperTokens.end())
		return;
	auto found = fLoopers.find(token->second);
	if (found != fLoopers.end()) {
		found->second.kind = WindowKind::Window;
		found->second.window = window;
	}
}


// Checks that a handler and looper still belong together. For looper 7, handler tokens -1
// (preferred handler) and 7 (the looper itself) pass at once, while 12 passes only if its entry
// names 7. The queue handed out is a shared reference, so it stays usable after the looper is
// unregistered.
status_t
TokenSpace::Resolve(int32 handlerToken, int32 looperToken,
	std::shared_ptr<LooperQueue>* queue) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto looper = fLoopers.find(looperToken);
	if (looper == fLoopers.end())
		return B_BAD_PORT_ID;
	if (handlerToken != -1 && handlerToken != looperToken) {
		auto handler = fHandlers.find(handlerToken);
		if (handler == fHandlers.end()
			|| handler->second.looperToken != looperToken)
			return B_BAD_HANDLER;
	}
	if (queue != NULL)
		*queue = looper->second.queue;
	return B_OK;
}


status_t
TokenSpace::Target(int32 handlerToken, int32 looperToken, BHandler** handler,
	BLooper** looper) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto looperEntry = fLoopers.find(looperToken);
	if (looperEntry == fLoopers.end())
		return B_BAD_PORT_ID;

	// NULL together with B_OK means the preferred handler, not a failure. On an error neither
	// output is written.
	BHandler* target = NULL;
	if (handlerToken != -1) {
		auto handlerEntry = fHandlers.find(handlerToken);
		if (handlerEntry == fHandlers.end()
			|| handlerEntry->second.looperToken != looperToken)
			return B_BAD_HANDLER;
		target = handlerEntry->second.handler;
	}
	if (handler != NULL)
		*handler = target;
	if (looper != NULL)
		*looper = looperEntry->second.looper;
	return B_OK;
}


status_t
TokenSpace::LockTarget(int32 handlerToken, int32 looperToken, bigtime_t timeout,
	BLooper** looper) const
{
	std::shared_ptr<LooperQueue> queue;
	status_t status = Resolve(handlerToken, looperToken, &queue);
	if (status != B_OK)
		return status;

	// The wait happens without fLock. A dying looper holds its own lock while it needs fLock to
	// unregister, so holding fLock here could deadlock.
	status = queue->Lock().Lock(timeout);
	if (status == B_BAD_VALUE)
		return B_BAD_PORT_ID;
	if (status != B_OK)
		return status;

	// While we waited the looper may have been deleted (its destructor
	// unregisters it holding this lock) or the handler may have left it.
	status = Target(handlerToken, looperToken, NULL, looper);
	// The caller owns the looper's lock only on B_OK, so a failed second check must give it back.
	if (status != B_OK)
		queue->Lock().Unlock();
	return status;
}


status_t
TokenSpace::LockLooper(const BLooper* looper, bigtime_t timeout) const
{
	int32 token;
	{
		// The scope drops fLock before LockTarget, which takes this non-recursive mutex again
		// through Resolve.
		std::lock_guard<std::mutex> guard(fLock);
		auto found = fLooperTokens.find(looper);
		if (found == fLooperTokens.end())
			return B_BAD_PORT_ID;
		token = found->second;
	}
	return LockTarget(-1, token, timeout);
}


status_t
TokenSpace::QueueOf(const BLooper* looper,
	std::shared_ptr<LooperQueue>* queue) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto token = fLooperTokens.find(looper);
	if (token == fLooperTokens.end())
		return B_BAD_PORT_ID;
	auto found = fLoopers.find(token->second);
	if (found == fLoopers.end() || !found->second.queue)
		return B_BAD_PORT_ID;
	*queue = found->second.queue;
	return B_OK;
}


BHandler*
TokenSpace::HandlerIn(int32 handlerToken, int32 looperToken) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto found = fHandlers.find(handlerToken);
	// A handler that has moved to another looper counts as absent, just like a deleted one.
	if (found == fHandlers.end() || found->second.looperToken != looperToken)
		return NULL;
	return found->second.handler;
}


BLooper*
TokenSpace::LooperForThread(thread_id thread) const
{
	// Loopers start with thread -1, so a negative id would otherwise match one that has no thread
	// yet.
	if (thread < 0)
		return NULL;
	std::lock_guard<std::mutex> guard(fLock);
	for (const auto& [token, entry] : fLoopers) {
		if (entry.thread == thread)
			return entry.looper;
	}
	return NULL;
}


// Returns a snapshot. A looper may be deleted once fLock is released, so its pointer needs
// LockLooper to succeed before it is followed.
std::vector<TokenSpace::LooperInfo>
TokenSpace::Loopers() const
{
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<LooperInfo> loopers;
	loopers.reserve(fLoopers.size());
	for (const auto& [token, entry] : fLoopers)
		loopers.push_back(
			LooperInfo{ token, entry.looper, entry.kind, entry.window });
	return loopers;
}


} // namespace BPrivate
