// A looper is a thread with a message queue. Run() starts the thread;
// every message is dispatched in it with the looper locked, to the handler
// it was sent to: the looper itself, or one of the handlers added to it.
// A message for a handler that was removed or deleted after the message
// was queued is dropped. Lock() is recursive and may be taken from any
// thread to touch the looper's state; a new looper is not locked. Lock()
// on a looper that has been deleted returns false: it looks the looper's
// address up before touching it, so a plain pointer kept to a window that
// may have quit can be tested that way.
//
// The queue holds at most portCapacity messages. Posting never waits: a
// full queue refuses the message (B_WOULD_BLOCK). Messages are copied when
// queued; the caller keeps its own.
//
// Quit() from the looper's own thread ends the loop after the current
// message, calls LoopEnded() and deletes the looper. From another thread
// the caller should hold the lock (Quit takes it otherwise); Quit() then
// releases it and waits until the looper's thread has deleted the looper.
// A looper that never ran is deleted at once. Deleting a looper removes
// its handlers from it but deletes none of them; pending messages are
// freed. Only a looper that never ran, or its own thread, may delete it.
#ifndef _LOOPER_H
#define _LOOPER_H

#include <memory>
#include <vector>

#include <Handler.h>
#include <OS.h>

#define B_LOOPER_PORT_DEFAULT_CAPACITY 200

enum {
	B_LOW_PRIORITY = 5,
	B_NORMAL_PRIORITY = 10,
	B_DISPLAY_PRIORITY = 15,
	B_URGENT_DISPLAY_PRIORITY = 20,
};

namespace BPrivate {
class LooperPost;
class LooperQueue;
} // namespace BPrivate

class BLooper : public BHandler {
public:
	BLooper(const char* name = NULL, int32 priority = B_NORMAL_PRIORITY,
		int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
	virtual ~BLooper();

	// Queues a copy of the message (or a new one with the command) for the
	// handler, or for the looper itself. Fails when the looper has quit or
	// its queue is full.
	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message);
	status_t PostMessage(uint32 command, BHandler* handler,
		BHandler* replyTo = NULL);
	status_t PostMessage(BMessage* message, BHandler* handler,
		BHandler* replyTo = NULL);

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);
	BMessage* CurrentMessage() const;
	BMessage* DetachCurrentMessage();

	// With the looper locked. A handler belongs to one looper at a time
	// (AddHandler ignores one that belongs elsewhere); a handler without a
	// next handler gets the looper as its next. The looper is its own first
	// handler and cannot be removed.
	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	int32 CountHandlers() const;
	BHandler* HandlerAt(int32 index) const;
	int32 IndexOf(BHandler* handler) const;
	BHandler* PreferredHandler() const;
	void SetPreferredHandler(BHandler* handler);

	// Starts the looper's thread and returns its id; B_BAD_VALUE when it
	// ran before.
	virtual thread_id Run();
	virtual void Quit();
	virtual bool QuitRequested();

	bool Lock();
	// Only the thread that holds the lock unlocks it.
	void Unlock();
	// Whether the calling thread holds the lock.
	bool IsLocked() const;
	status_t LockWithTimeout(bigtime_t timeout);
	thread_id Thread() const;
	thread_id LockingThread() const;
	int32 CountLocks() const;

	static BLooper* LooperForThread(thread_id thread);

protected:
	// For BApplication: runs the loop in the calling thread until Quit(),
	// without deleting the looper.
	void RunInCallingThread();
	// Called in the looper's thread once the loop has ended, before the
	// looper is deleted (windows take down their views here).
	virtual void LoopEnded();

private:
	friend class BApplication;
	friend class BMessenger;
	friend class BPrivate::LooperPost;

	BLooper(const BLooper&) = delete;
	BLooper& operator=(const BLooper&) = delete;

	status_t PostToken(BMessage* message, int32 handlerToken,
		BHandler* replyTo = NULL);
	BHandler* ResolveHandler(int32 handlerToken) const;
	// Runs the loop in the calling thread until a quit. With deleteWhenDone
	// the looper is deleted at the end; otherwise its lock is released.
	void Loop(bool deleteWhenDone);
	// Makes the calling thread the looper's own; false when Run() was
	// called before.
	bool StartInCallingThread();
	void BecomeThreadOf(thread_id thread);

	std::shared_ptr<BPrivate::LooperQueue> fQueue;
	std::vector<BHandler*> fHandlers;
	BHandler* fPreferred;
	BMessage* fCurrentMessage;
	bool fRunCalled;
};

#endif // _LOOPER_H
