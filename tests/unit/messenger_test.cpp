// Messengers and invokers: how they are made, and what a send to a target
// that went away does (fails, and touches nothing: ASan watches).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <Invoker.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "LoopTestSupport.h"

using namespace looptest;


TEST(MessengerTest, MadeOnlyForAHandlerInALooper)
{
	MessageLog log;
	BLooper* looper = new BLooper("target");
	BLooper* other = new BLooper("other");
	LoggingHandler* handler = new LoggingHandler("handler", &log);
	LoggingHandler* loose = new LoggingHandler("loose", &log);
	looper->AddHandler(handler);

	struct Case {
		const char* name;
		const BHandler* handler;
		const BLooper* looper;
		status_t result;
		BHandler* target;
	};
	const Case cases[] = {
		{ "handler", handler, NULL, B_OK, handler },
		{ "handler and its looper", handler, looper, B_OK, handler },
		{ "a looper", looper, NULL, B_OK, looper },
		{ "preferred handler", NULL, looper, B_OK, NULL },
		{ "handler without a looper", loose, NULL, B_BAD_HANDLER, NULL },
		{ "handler and a looper not its own", handler, other,
			B_MISMATCHED_VALUES, NULL },
		{ "nothing", NULL, NULL, B_BAD_VALUE, NULL },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		status_t result = B_ERROR;
		BMessenger messenger(test.handler, test.looper, &result);
		EXPECT_EQ(test.result, result);
		EXPECT_EQ(test.result == B_OK, messenger.IsValid());
		BLooper* targetLooper = NULL;
		EXPECT_EQ(test.target, messenger.Target(&targetLooper));
		EXPECT_EQ(test.result == B_OK ? looper : NULL, targetLooper);
		if (test.result != B_OK) {
			EXPECT_EQ(B_BAD_PORT_ID, messenger.SendMessage('none'));
			EXPECT_FALSE(messenger.LockTarget());
		}
	}

	EXPECT_EQ(BMessenger(handler), BMessenger(handler, looper));
	EXPECT_NE(BMessenger(handler), BMessenger(looper));
	EXPECT_FALSE(BMessenger().IsValid());

	delete loose;
	delete other;
	looper->Quit();
	delete handler;
}


TEST(MessengerTest, SendToAGoneTargetFailsAndTouchesNothing)
{
	MessageLog log;
	Lifecycle lifecycle;
	LoggingLooper* looper = new LoggingLooper(&log, &lifecycle);
	LoggingHandler* removed = new LoggingHandler("removed", &log);
	LoggingHandler* deleted = new LoggingHandler("deleted", &log);
	looper->AddHandler(removed);
	looper->AddHandler(deleted);
	looper->Run();

	BMessenger toLooper(looper);
	BMessenger toRemoved(removed);
	BMessenger toDeleted(deleted);
	ASSERT_EQ(B_OK, toDeleted.SendMessage('live'));
	ASSERT_TRUE(log.WaitFor('live'));

	ASSERT_TRUE(looper->Lock());
	looper->RemoveHandler(removed);
	delete deleted;
	looper->Unlock();

	EXPECT_EQ(B_BAD_HANDLER, toRemoved.SendMessage('rmvd'));
	EXPECT_EQ(B_BAD_HANDLER, toDeleted.SendMessage('dltd'));
	EXPECT_FALSE(toRemoved.IsValid());
	EXPECT_FALSE(toDeleted.IsValid());
	EXPECT_EQ(NULL, toDeleted.Target(NULL));
	EXPECT_FALSE(toDeleted.LockTarget());
	EXPECT_FALSE(looper->IsLocked());

	// Back in a looper (another one), the handler is reachable again only
	// through a new messenger.
	BLooper* second = new BLooper("second");
	second->AddHandler(removed);
	EXPECT_EQ(B_BAD_HANDLER, toRemoved.SendMessage('rmvd'));
	EXPECT_TRUE(BMessenger(removed).IsValid());
	second->RemoveHandler(removed);
	delete second;

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	ASSERT_TRUE(lifecycle.deleted.IsRaised());
	EXPECT_EQ(B_BAD_PORT_ID, toLooper.SendMessage('quit'));
	EXPECT_EQ(B_BAD_PORT_ID, toRemoved.SendMessage('rmvd'));
	EXPECT_FALSE(toLooper.IsValid());
	EXPECT_EQ(NULL, toLooper.Target(NULL));
	EXPECT_FALSE(toLooper.LockTarget());

	EXPECT_EQ(1u, log.Deliveries().size());
	delete removed;
}


TEST(MessengerTest, MessageQueuedForAHandlerThatGoesIsDropped)
{
	// Queued while the handler was alive, dispatched after it was deleted:
	// the looper's check at dispatch is all that keeps it from freed memory.
	MessageLog log;
	LoggingLooper* looper = new LoggingLooper(&log);
	LoggingHandler* doomed = new LoggingHandler("doomed", &log);
	LoggingHandler* leaving = new LoggingHandler("leaving", &log);
	looper->AddHandler(doomed);
	looper->AddHandler(leaving);
	BMessenger toDoomed(doomed);
	BMessenger toLeaving(leaving);
	for (int i = 0; i < 3; i++) {
		ASSERT_EQ(B_OK, toDoomed.SendMessage('doom'));
		ASSERT_EQ(B_OK, toLeaving.SendMessage('left'));
	}
	delete doomed;
	looper->RemoveHandler(leaving);

	looper->Run();
	ASSERT_EQ(B_OK, looper->PostMessage('end!'));
	ASSERT_TRUE(log.WaitFor('end!'));
	EXPECT_EQ(1u, log.Deliveries().size());

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	delete leaving;
}


TEST(MessengerTest, LockTargetOnADyingLooperFailsSafely)
{
	// One thread holds the lock and quits the looper while another waits
	// in LockTarget: the waiter must wake to a failure, not to a lock in
	// freed memory.
	for (int round = 0; round < 20; round++) {
		SCOPED_TRACE(round);
		MessageLog log;
		LoggingLooper* looper = new LoggingLooper(&log);
		looper->Run();
		BMessenger messenger(looper);

		ASSERT_TRUE(looper->Lock());
		std::atomic<bool> waiting{ false };
		std::future<bool> locker = std::async(std::launch::async, [&] {
			waiting = true;
			bool locked = messenger.LockTarget();
			if (locked) {
				// Won the race before the quit: the looper is whole.
				BLooper* target = NULL;
				messenger.Target(&target);
				target->Unlock();
			}
			return locked;
		});
		while (!waiting)
			std::this_thread::yield();
		if (round % 2 == 0)
			snooze(1000);
		looper->Quit();

		ASSERT_EQ(std::future_status::ready, locker.wait_for(kWatchdog));
		locker.get();
		EXPECT_FALSE(messenger.LockTarget());
	}
}


TEST(MessengerTest, SendersRaceLoopersThatComeAndGo)
{
	// Senders and lockers hammer whatever looper is current while loopers
	// are made and quit beneath them; every call either works on a live
	// looper or fails. The sanitizers judge the rest.
	std::atomic<bool> stop{ false };
	std::mutex currentLock;
	BMessenger current;

	auto hammer = [&](bool lock) {
		while (!stop) {
			BMessenger target;
			{
				std::lock_guard<std::mutex> guard(currentLock);
				target = current;
			}
			BMessage message('hamr');
			status_t status = target.SendMessage(&message, NULL, 1000);
			EXPECT_TRUE(status == B_OK || status == B_BAD_PORT_ID
				|| status == B_TIMED_OUT)
				<< status;
			if (lock && target.LockTarget()) {
				BLooper* looper = NULL;
				target.Target(&looper);
				EXPECT_TRUE(looper->IsLocked());
				looper->Unlock();
			}
		}
	};
	std::thread sender(hammer, false);
	std::thread locker(hammer, true);

	for (int i = 0; i < 200; i++) {
		MessageLog log;
		LoggingLooper* looper = new LoggingLooper(&log, NULL, 4);
		looper->Run();
		{
			std::lock_guard<std::mutex> guard(currentLock);
			current = BMessenger(looper);
		}
		if (i % 3 == 0)
			snooze(200);
		looper->Lock();
		looper->Quit();
	}
	stop = true;
	sender.join();
	locker.join();
}


TEST(InvokerTest, SendsACopyOfItsMessageToItsTarget)
{
	MessageLog log;
	LoggingLooper* looper = new LoggingLooper(&log);
	LoggingHandler* handler = new LoggingHandler("handler", &log);
	looper->AddHandler(handler);
	looper->Run();

	BInvoker invoker(new BMessage('invk'), handler);
	EXPECT_EQ('invk', invoker.Command());
	EXPECT_EQ(handler, invoker.Target());
	ASSERT_EQ(B_OK, invoker.Invoke());
	BMessage other('othr');
	ASSERT_EQ(B_OK, invoker.Invoke(&other));
	ASSERT_TRUE(log.WaitForCount(2));
	std::vector<Delivery> deliveries = log.Deliveries();
	EXPECT_EQ('invk', deliveries[0].what);
	EXPECT_EQ('othr', deliveries[1].what);
	EXPECT_EQ(handler, deliveries[1].handler);
	EXPECT_EQ('invk', invoker.Command());

	BHandler loose;
	EXPECT_EQ(B_BAD_VALUE, invoker.SetTarget(&loose));
	EXPECT_FALSE(invoker.Messenger().IsValid());
	EXPECT_EQ(B_BAD_PORT_ID, invoker.Invoke());
	EXPECT_EQ(B_OK, invoker.SetTarget(NULL, NULL));

	BInvoker empty;
	EXPECT_EQ(B_BAD_VALUE, empty.Invoke());

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	delete handler;
}


TEST(InvokerTest, InvokingIntoItsOwnFullQueueFailsInsteadOfHanging)
{
	// A control in a window whose target is that window invokes from the
	// window's thread; with the queue full it must not wait on itself.
	struct Window : BLooper {
		Window() :
			BLooper("window", B_NORMAL_PRIORITY, 2)
		{
		}
		void MessageReceived(BMessage* message) override
		{
			if (message->what != 'clik')
				return;
			BInvoker control(new BMessage('ctrl'), this);
			for (int i = 0; i < 3; i++)
				results.push_back(control.Invoke());
			done.Raise();
		}
		std::vector<status_t> results;
		Signal done;
	};
	Window* window = new Window;
	window->Run();
	ASSERT_EQ(B_OK, window->PostMessage('clik'));
	ASSERT_TRUE(window->done.Wait());

	ASSERT_TRUE(window->Lock());
	EXPECT_EQ((std::vector<status_t>{ B_OK, B_OK, B_WOULD_BLOCK }),
		window->results);
	window->Quit();
}


TEST(MessengerTest, TheReturnAddressNamesTheSender)
{
	// Keeps the return address of each message it gets, and passes on a
	// 'frwd' from its own thread.
	class Receiver : public BHandler {
	public:
		Receiver() :
			BHandler("receiver")
		{
		}

		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'frwd') {
				BMessenger(this).SendMessage('back');
				return;
			}
			std::lock_guard<std::mutex> guard(fLock);
			fAddresses.push_back(message->ReturnAddress());
			fChanged.notify_all();
		}

		bool WaitFor(size_t count)
		{
			std::unique_lock<std::mutex> guard(fLock);
			return fChanged.wait_for(guard, kWatchdog,
				[&] { return fAddresses.size() >= count; });
		}

		std::mutex fLock;
		std::condition_variable fChanged;
		std::vector<BMessenger> fAddresses;
	};

	BLooper* looper = new BLooper("receiving");
	Receiver* receiver = new Receiver;
	BHandler* replies = new BHandler("replies");
	looper->AddHandler(receiver);
	looper->AddHandler(replies);
	looper->Run();

	BMessenger target(receiver);
	ASSERT_EQ(B_OK, target.SendMessage('plan'));
	ASSERT_EQ(B_OK, target.SendMessage('repl', replies));
	ASSERT_EQ(B_OK, target.SendMessage('frwd'));
	ASSERT_TRUE(receiver->WaitFor(3));
	{
		std::lock_guard<std::mutex> guard(receiver->fLock);
		// From a thread that is no looper's: nobody to name.
		EXPECT_FALSE(receiver->fAddresses[0].IsValid());
		EXPECT_EQ(receiver->fAddresses[1], BMessenger(replies));
		// From the looper's own thread: the looper.
		EXPECT_EQ(receiver->fAddresses[2], BMessenger(looper));
	}

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	delete receiver;
	delete replies;
}
