// Helpers for tests of loopers, messengers and runners: handlers that log
// what reaches them, waits with a watchdog, and a gate to hold a looper's
// thread inside a message.
#ifndef LOOP_TEST_SUPPORT_H
#define LOOP_TEST_SUPPORT_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>

#include "MessageLog.h"
#include "Wait.h"

namespace looptest {

using test::kWatchdog;

using test::Delivery;
using test::MessageLog;

class LoggingHandler : public BHandler {
public:
	LoggingHandler(const char* name, MessageLog* log) :
		BHandler(name),
		fLog(log)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		fLog->Add(message, this);
	}

private:
	MessageLog* fLog;
};

// A one-shot flag that one thread raises and another waits for.
class Signal {
public:
	void Raise()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fRaised = true;
		fChanged.notify_all();
	}

	bool Wait()
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(guard, kWatchdog, [&] { return fRaised; });
	}

	bool IsRaised() const
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fRaised;
	}

private:
	mutable std::mutex fLock;
	std::condition_variable fChanged;
	bool fRaised = false;
};

// What a looper tells about its end; it outlives the looper.
struct Lifecycle {
	Signal loopEnded;
	bool endedInOwnThreadLocked = false;
	Signal deleted;
};

// A looper that logs what it receives, can be held inside a message with
// kHold until Release(), and says when it has ended and gone.
class LoggingLooper : public BLooper {
public:
	enum { kHold = 'hold' };

	LoggingLooper(MessageLog* log, Lifecycle* lifecycle = NULL,
		int32 capacity = B_LOOPER_PORT_DEFAULT_CAPACITY) :
		BLooper("logging looper", B_NORMAL_PRIORITY, capacity),
		fLog(log),
		fLifecycle(lifecycle)
	{
	}

	~LoggingLooper() override
	{
		if (fLifecycle != NULL)
			fLifecycle->deleted.Raise();
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kHold) {
			fHeld.Raise();
			fRelease.Wait();
		}
		fLog->Add(message, this);
	}

	void LoopEnded() override
	{
		if (fLifecycle != NULL) {
			fLifecycle->endedInOwnThreadLocked = find_thread(NULL) == Thread()
				&& IsLocked();
			fLifecycle->loopEnded.Raise();
		}
		BLooper::LoopEnded();
	}

	// Waits until the looper's thread is inside kHold.
	bool WaitUntilHeld() { return fHeld.Wait(); }
	void Release() { fRelease.Raise(); }

private:
	MessageLog* fLog;
	Lifecycle* fLifecycle;
	Signal fHeld;
	Signal fRelease;
};

} // namespace looptest

#endif // LOOP_TEST_SUPPORT_H
