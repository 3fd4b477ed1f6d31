// A handler receives messages in the thread of the looper it belongs to.
// Every handler has a process-wide token; messengers name handlers by it, so
// a message for a handler that has gone is refused rather than delivered
// to freed memory. A handler belongs to no looper until a looper's
// AddHandler takes it (a looper belongs to itself); deleting a handler
// that still belongs to a looper removes it from that looper first, with
// the looper locked.
#ifndef _HANDLER_H
#define _HANDLER_H

#include <string>

#include <Archivable.h>

class BLooper;
class BMessage;

class BHandler : public BArchivable {
public:
	BHandler(const char* name = NULL);
	BHandler(BMessage* archive);
	virtual ~BHandler();

	static BArchivable* Instantiate(BMessage* archive);
	virtual status_t Archive(BMessage* into, bool deep = true) const;

	// Hands what it does not know to the next handler; at the end of the
	// chain the message is dropped.
	virtual void MessageReceived(BMessage* message);

	BLooper* Looper() const;
	void SetName(const char* name);
	// NULL for a handler that was given no name.
	const char* Name() const;
	virtual void SetNextHandler(BHandler* handler);
	BHandler* NextHandler() const;

	// Locks the handler's looper while the handler still belongs to it.
	bool LockLooper();
	status_t LockLooperWithTimeout(bigtime_t timeout);
	void UnlockLooper();

private:
	friend class BLooper;
	friend class BMessenger;

	BHandler(const BHandler&) = delete;
	BHandler& operator=(const BHandler&) = delete;

	int32 fToken;
	std::string fName;
	bool fHasName;
	BLooper* fLooper;
	BHandler* fNextHandler;
};

#endif // _HANDLER_H
