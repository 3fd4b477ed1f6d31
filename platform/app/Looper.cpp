// Loopers: a queue, a lock and a thread that dispatches (see Looper.h).
//
// What other threads may reach lives in the shared LooperQueue: the queue,
// the lock and the life state. Everything in the looper object itself is
// touched by its own thread or with its lock held.
#include <Looper.h>

#include <pthread.h>

#include <future>
#include <string>
#include <thread>

#include <Message.h>

#include "LooperQueue.h"
#include "MessagePrivate.h"
#include "ThreadStack.h"
#include "TokenSpace.h"

using BPrivate::LooperLock;
using BPrivate::LooperQueue;
using BPrivate::TokenSpace;


BLooper::BLooper(const char* name, int32 priority, int32 portCapacity) :
	BHandler(name),
	fQueue(std::make_shared<LooperQueue>(portCapacity)),
	fPreferred(NULL),
	fCurrentMessage(NULL),
	fRunCalled(false)
{
	// Threads all run at the default priority; the scheduler knows better
	// than a fixed number what a desktop needs.
	(void)priority;

	TokenSpace::Default().AddLooper(fToken, this, fQueue);
	AddHandler(this);
}


BLooper::~BLooper()
{
	LooperLock& lock = fQueue->Lock();
	if (!lock.IsLockedByCaller())
		lock.Lock();

	// Unregister first, so that no sender finds this looper any more, then
	// close the queue for those already past the registry and free what is
	// pending.
	TokenSpace& space = TokenSpace::Default();
	space.RemoveLooper(fToken);
	fQueue->Close();

	for (BHandler* handler : fHandlers) {
		space.SetHandlerLooper(handler->fToken, -1);
		handler->fLooper = NULL;
		if (handler->fNextHandler == this)
			handler->fNextHandler = NULL;
	}
	fHandlers.clear();
	fPreferred = NULL;

	// Whoever waits for the lock now learns that the looper is gone.
	lock.Kill();
}


status_t
BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return PostToken(&message, fToken);
}


status_t
BLooper::PostMessage(BMessage* message)
{
	return PostToken(message, fToken);
}


status_t
BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
	BMessage message(command);
	return PostMessage(&message, handler, replyTo);
}


status_t
BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo)
{
	// No replies travel in this platform, but the reply handler, or the
	// posting looper, tells the receiver who sent the message.
	if (handler == NULL)
		return PostToken(message, -1, replyTo);
	if (TokenSpace::Default().LooperOf(handler->fToken) != fToken)
		return B_MISMATCHED_VALUES;
	return PostToken(message, handler->fToken, replyTo);
}


status_t
BLooper::PostToken(BMessage* message, int32 handlerToken, BHandler* replyTo)
{
	if (message == NULL)
		return B_BAD_VALUE;
	auto copy = std::make_unique<BMessage>(*message);
	BPrivate::SetReturnAddress(copy.get(), replyTo);
	return fQueue->Push(std::move(copy), handlerToken, 0);
}


void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}


void
BLooper::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}


BMessage*
BLooper::CurrentMessage() const
{
	return fCurrentMessage;
}


BMessage*
BLooper::DetachCurrentMessage()
{
	BMessage* message = fCurrentMessage;
	fCurrentMessage = NULL;
	return message;
}


void
BLooper::AddHandler(BHandler* handler)
{
	// A handler belongs to one looper at a time.
	if (handler == NULL || handler->fLooper != NULL)
		return;

	handler->fLooper = this;
	fHandlers.push_back(handler);
	TokenSpace::Default().SetHandlerLooper(handler->fToken, fToken);
	if (handler != this && handler->NextHandler() == NULL)
		handler->SetNextHandler(this);
}


bool
BLooper::RemoveHandler(BHandler* handler)
{
	if (handler == NULL || handler == this || handler->fLooper != this)
		return false;

	for (auto it = fHandlers.begin(); it != fHandlers.end(); ++it) {
		if (*it == handler) {
			fHandlers.erase(it);
			break;
		}
	}
	TokenSpace::Default().SetHandlerLooper(handler->fToken, -1);
	handler->fLooper = NULL;
	if (handler->fNextHandler == this)
		handler->fNextHandler = NULL;
	if (fPreferred == handler)
		fPreferred = NULL;
	return true;
}


int32
BLooper::CountHandlers() const
{
	return (int32)fHandlers.size();
}


BHandler*
BLooper::HandlerAt(int32 index) const
{
	if (index < 0 || index >= (int32)fHandlers.size())
		return NULL;
	return fHandlers[index];
}


int32
BLooper::IndexOf(BHandler* handler) const
{
	for (size_t i = 0; i < fHandlers.size(); i++) {
		if (fHandlers[i] == handler)
			return (int32)i;
	}
	return -1;
}


BHandler*
BLooper::PreferredHandler() const
{
	return fPreferred;
}


void
BLooper::SetPreferredHandler(BHandler* handler)
{
	fPreferred = handler != NULL && handler->fLooper == this ? handler : NULL;
}


thread_id
BLooper::Run()
{
	if (fRunCalled)
		return B_BAD_VALUE;
	fRunCalled = true;

	std::string name = Name() != NULL ? Name() : "looper";
	std::promise<thread_id> started;
	std::future<thread_id> threadID = started.get_future();
	std::thread([this, name, started = std::move(started)]() mutable {
		// The kernel keeps 15 characters of a thread's name.
		pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
		thread_id self = find_thread(NULL);
		BecomeThreadOf(self);
		started.set_value(self);
		Loop(true);
	}).detach();

	// Once the thread runs, the looper may already be gone; only the id
	// comes back from it.
	return threadID.get();
}


void
BLooper::RunInCallingThread()
{
	if (StartInCallingThread())
		Loop(false);
}


bool
BLooper::StartInCallingThread()
{
	if (fRunCalled)
		return false;
	fRunCalled = true;
	BecomeThreadOf(find_thread(NULL));
	return true;
}


void
BLooper::BecomeThreadOf(thread_id thread)
{
	fQueue->SetThread(thread);
	TokenSpace::Default().SetLooperThread(fToken, thread);
}


BHandler*
BLooper::ResolveHandler(int32 handlerToken) const
{
	if (handlerToken == -1)
		return fPreferred != NULL ? fPreferred : const_cast<BLooper*>(this);
	if (handlerToken == fToken)
		return const_cast<BLooper*>(this);
	// The handler may have left, or died, since the message was queued.
	return TokenSpace::Default().HandlerIn(handlerToken, fToken);
}


void
BLooper::Loop(bool deleteWhenDone)
{
	// Held here so that the queue outlives the delete at the end.
	std::shared_ptr<LooperQueue> queue = fQueue;
	LooperLock& lock = queue->Lock();

	LooperQueue::Item item;
	while (queue->Pop(&item)) {
		// As shallow as the thread gets while it runs.
		BPrivate::TrimStackIfAsked();
		lock.Lock();
		// A Quit from another thread may have come while we waited.
		if (queue->IsQuitRequested())
			break;

		if (item.work) {
			std::function<void()> work = std::move(item.work);
			item.work = nullptr;
			work();
		} else if (BHandler* handler = ResolveHandler(item.handlerToken);
				   handler != NULL) {
			BMessage* message = item.message.release();
			fCurrentMessage = message;
			DispatchMessage(message, handler);
			// A runner's copy goes back for the next one to reuse.
			if (fCurrentMessage == message) {
				if (BPrivate::IsRunnerMessage(message))
					queue->Recycle(std::unique_ptr<BMessage>(message));
				else
					delete message;
			}
			fCurrentMessage = NULL;
		}
		item.message.reset();

		if (queue->IsQuitRequested())
			break;
		lock.Unlock();
	}
	item.message.reset();
	item.work = nullptr;

	// The loop ends with the lock held, so that nobody else is inside the
	// looper while it is taken down.
	if (!lock.IsLockedByCaller())
		lock.Lock();
	LoopEnded();

	if (deleteWhenDone) {
		delete this;
		queue->MarkDeleted();
	} else
		lock.UnlockAll();
}


void
BLooper::LoopEnded()
{
}


void
BLooper::Quit()
{
	std::shared_ptr<LooperQueue> queue = fQueue;
	thread_id thread = queue->Thread();

	if (thread < 0) {
		// Never ran: nothing else can be inside it.
		delete this;
		return;
	}
	if (thread == find_thread(NULL)) {
		// The loop sees this once the current message is done.
		queue->RequestQuit();
		return;
	}

	LooperLock& lock = queue->Lock();
	if (!lock.IsLockedByCaller() && lock.Lock() != B_OK)
		return;
	queue->RequestQuit();
	lock.UnlockAll();
	queue->WaitUntilDeleted();
}


bool
BLooper::QuitRequested()
{
	return true;
}


bool
BLooper::Lock()
{
	return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}


void
BLooper::Unlock()
{
	fQueue->Lock().Unlock();
}


bool
BLooper::IsLocked() const
{
	return fQueue->Lock().IsLockedByCaller();
}


status_t
BLooper::LockWithTimeout(bigtime_t timeout)
{
	// Code that keeps a plain pointer to a window may ask to lock it after
	// the window has gone: the registry answers before this is touched.
	return TokenSpace::Default().LockLooper(this, timeout);
}


thread_id
BLooper::Thread() const
{
	return fQueue->Thread();
}


thread_id
BLooper::LockingThread() const
{
	return fQueue->Lock().Owner();
}


int32
BLooper::CountLocks() const
{
	return fQueue->Lock().Count();
}


BLooper*
BLooper::LooperForThread(thread_id thread)
{
	return TokenSpace::Default().LooperForThread(thread);
}
