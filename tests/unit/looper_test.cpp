// Loopers: where and in what order messages are dispatched, the queue's
// bounds, the lock, and the ways a looper ends.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "LoopTestSupport.h"
#include "LooperPost.h"
#include "TokenSpace.h"

using namespace looptest;

namespace {

BMessage
Indexed(uint32 what, int32 index)
{
	BMessage message(what);
	message.AddInt32("index", index);
	return message;
}

} // namespace


TEST(LooperTest, DispatchesInOrderToEachTargetInItsThreadLocked)
{
	MessageLog log;
	Lifecycle lifecycle;
	LoggingLooper* looper = new LoggingLooper(&log, &lifecycle);
	LoggingHandler* first = new LoggingHandler("first", &log);
	LoggingHandler* second = new LoggingHandler("second", &log);
	looper->AddHandler(first);
	looper->AddHandler(second);
	EXPECT_EQ(looper, first->Looper());
	EXPECT_EQ(looper, looper->Looper());

	thread_id thread = looper->Run();
	ASSERT_GT(thread, 0);
	EXPECT_EQ(thread, looper->Thread());
	EXPECT_EQ(looper, BLooper::LooperForThread(thread));
	EXPECT_EQ(NULL, BLooper::LooperForThread(find_thread(NULL)));

	BMessenger toFirst(first);
	BHandler* targets[] = { first, second, looper };
	const int kCount = 60;
	for (int32 i = 0; i < kCount; i++) {
		BMessage message = Indexed('test', i);
		switch (i % 3) {
			case 0:
				ASSERT_EQ(B_OK, toFirst.SendMessage(&message));
				break;
			case 1:
				ASSERT_EQ(B_OK, looper->PostMessage(&message, second));
				break;
			default:
				ASSERT_EQ(B_OK, looper->PostMessage(&message));
				break;
		}
		// The queue holds a copy: what the caller does with its own
		// afterwards changes nothing.
		message.ReplaceInt32("index", -2);
	}
	ASSERT_TRUE(log.WaitForCount(kCount));

	std::vector<Delivery> deliveries = log.Deliveries();
	ASSERT_EQ((size_t)kCount, deliveries.size());
	for (int32 i = 0; i < kCount; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(i, deliveries[i].index);
		EXPECT_EQ(targets[i % 3], deliveries[i].handler);
		EXPECT_EQ(thread, deliveries[i].thread);
		EXPECT_TRUE(deliveries[i].lockedByThread);
	}

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	EXPECT_TRUE(lifecycle.deleted.IsRaised());
	// A looper lets go of its handlers but does not delete them.
	EXPECT_EQ(NULL, first->Looper());
	EXPECT_EQ(NULL, BLooper::LooperForThread(thread));
	delete first;
	delete second;
}


TEST(LooperTest, PreferredHandlerTakesMessagesWithoutATarget)
{
	MessageLog log;
	LoggingLooper* looper = new LoggingLooper(&log);
	LoggingHandler* preferred = new LoggingHandler("preferred", &log);
	looper->AddHandler(preferred);
	looper->Run();

	BMessenger toPreferred(NULL, looper);
	ASSERT_TRUE(toPreferred.IsValid());
	ASSERT_EQ(B_OK, toPreferred.SendMessage('none'));
	// The preferred handler is chosen at dispatch, not when sending.
	ASSERT_TRUE(log.WaitForCount(1));

	ASSERT_TRUE(looper->Lock());
	looper->SetPreferredHandler(preferred);
	looper->Unlock();
	ASSERT_EQ(B_OK, toPreferred.SendMessage('pref'));
	ASSERT_EQ(B_OK, looper->PostMessage('post', NULL));
	ASSERT_TRUE(log.WaitForCount(3));

	std::vector<Delivery> deliveries = log.Deliveries();
	EXPECT_EQ(looper, deliveries[0].handler);
	EXPECT_EQ(preferred, deliveries[1].handler);
	EXPECT_EQ(preferred, deliveries[2].handler);

	// A handler of another looper is refused.
	BHandler stranger;
	EXPECT_EQ(B_MISMATCHED_VALUES, looper->PostMessage('strn', &stranger));

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	delete preferred;
}


TEST(LooperTest, HandlersJoinAndLeave)
{
	BLooper* looper = new BLooper("handlers");
	BHandler* handler = new BHandler("handler");
	EXPECT_EQ(NULL, handler->Looper());

	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(1, looper->CountHandlers());
	EXPECT_EQ(0, looper->IndexOf(looper));
	looper->AddHandler(handler);
	EXPECT_EQ(2, looper->CountHandlers());
	EXPECT_EQ(handler, looper->HandlerAt(1));
	// Unknown messages climb to the looper, then stop.
	EXPECT_EQ(looper, handler->NextHandler());
	EXPECT_FALSE(looper->RemoveHandler(looper));

	BLooper* other = new BLooper("other");
	other->AddHandler(handler);
	EXPECT_EQ(looper, handler->Looper());
	delete other;

	// A handler deleted while in a looper takes itself out.
	looper->SetPreferredHandler(handler);
	delete handler;
	EXPECT_EQ(1, looper->CountHandlers());
	EXPECT_EQ(NULL, looper->PreferredHandler());
	looper->Quit();
}


TEST(LooperTest, FullQueueRefusesOrWaits)
{
	MessageLog log;
	LoggingLooper* looper = new LoggingLooper(&log, NULL, 3);
	BMessenger messenger(looper);

	for (int i = 0; i < 3; i++)
		ASSERT_EQ(B_OK, looper->PostMessage('fill'));
	EXPECT_EQ(B_WOULD_BLOCK, looper->PostMessage('over'));
	BMessage message('over');
	EXPECT_EQ(B_WOULD_BLOCK, messenger.SendMessage(&message, NULL, 0));
	EXPECT_EQ(B_TIMED_OUT, messenger.SendMessage(&message, NULL, 20000));

	// A sender that waits without end gets in once the loop makes room.
	std::future<status_t> waiting = std::async(std::launch::async, [&] {
		BMessage last('last');
		return messenger.SendMessage(&last, NULL, B_INFINITE_TIMEOUT);
	});
	// Gives the sender time to start waiting; the test holds either way.
	snooze(20000);
	looper->Run();
	ASSERT_EQ(std::future_status::ready, waiting.wait_for(kWatchdog));
	EXPECT_EQ(B_OK, waiting.get());
	ASSERT_TRUE(log.WaitFor('last'));
	EXPECT_EQ(3u, log.Count('fill'));
	EXPECT_EQ(0u, log.Count('over'));

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}


TEST(LooperTest, OwnThreadNeverWaitsForItsOwnQueue)
{
	// Sending to itself into a full queue would wait for ever: only this
	// thread could make room.
	struct SelfSender : BLooper {
		SelfSender() :
			BLooper("self", B_NORMAL_PRIORITY, 1)
		{
		}
		void MessageReceived(BMessage* message) override
		{
			if (message->what != 'go!')
				return;
			BMessenger self(this);
			BMessage filler('fill');
			first = self.SendMessage(&filler, NULL, B_INFINITE_TIMEOUT);
			second = self.SendMessage(&filler, NULL, B_INFINITE_TIMEOUT);
			done.Raise();
		}
		status_t first = B_ERROR;
		status_t second = B_ERROR;
		Signal done;
	};

	SelfSender* looper = new SelfSender;
	looper->Run();
	ASSERT_EQ(B_OK, looper->PostMessage('go!'));
	ASSERT_TRUE(looper->done.Wait());
	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(B_OK, looper->first);
	EXPECT_EQ(B_WOULD_BLOCK, looper->second);
	looper->Quit();
}


TEST(LooperTest, LockIsRecursiveAndExclusive)
{
	BLooper* looper = new BLooper("lock");
	EXPECT_FALSE(looper->IsLocked());
	EXPECT_EQ(-1, looper->LockingThread());

	ASSERT_TRUE(looper->Lock());
	ASSERT_EQ(B_OK, looper->LockWithTimeout(0));
	EXPECT_TRUE(looper->IsLocked());
	EXPECT_EQ(2, looper->CountLocks());
	EXPECT_EQ(find_thread(NULL), looper->LockingThread());

	auto tryLock = [looper](bigtime_t timeout) {
		return std::async(std::launch::async, [looper, timeout] {
			status_t status = looper->LockWithTimeout(timeout);
			bool locked = looper->IsLocked();
			if (status == B_OK)
				looper->Unlock();
			return std::make_pair(status, locked);
		}).get();
	};
	EXPECT_EQ(B_WOULD_BLOCK, tryLock(0).first);
	EXPECT_EQ(B_TIMED_OUT, tryLock(10000).first);
	EXPECT_FALSE(tryLock(10000).second);

	looper->Unlock();
	EXPECT_EQ(B_TIMED_OUT, tryLock(10000).first);
	looper->Unlock();
	EXPECT_FALSE(looper->IsLocked());
	auto [status, locked] = tryLock(B_INFINITE_TIMEOUT);
	EXPECT_EQ(B_OK, status);
	EXPECT_TRUE(locked);
	// Unlocking a lock one does not hold changes nothing.
	looper->Unlock();
	EXPECT_EQ(0, looper->CountLocks());

	looper->Quit();
}


TEST(LooperTest, QuitFromItsOwnThreadDropsWhatIsPending)
{
	MessageLog log;
	Lifecycle lifecycle;
	struct Quitter : LoggingLooper {
		using LoggingLooper::LoggingLooper;
		void MessageReceived(BMessage* message) override
		{
			LoggingLooper::MessageReceived(message);
			// Returns; the loop ends after this message.
			if (message->what == 'quit')
				Quit();
		}
	};
	Quitter* looper = new Quitter(&log, &lifecycle);
	looper->Run();

	// Everything is queued behind the held message, so the order is fixed.
	ASSERT_EQ(B_OK, looper->PostMessage(LoggingLooper::kHold));
	ASSERT_TRUE(looper->WaitUntilHeld());
	ASSERT_EQ(B_OK, looper->PostMessage('one!'));
	ASSERT_EQ(B_OK, looper->PostMessage('quit'));
	BMessage late('late');
	late.AddString("payload", std::string(4096, 'x').c_str());
	for (int i = 0; i < 10; i++)
		ASSERT_EQ(B_OK, looper->PostMessage(&late));
	looper->Release();

	ASSERT_TRUE(lifecycle.deleted.Wait());
	EXPECT_TRUE(lifecycle.loopEnded.IsRaised());
	EXPECT_TRUE(lifecycle.endedInOwnThreadLocked);
	EXPECT_EQ(1u, log.Count('one!'));
	EXPECT_EQ(1u, log.Count('quit'));
	// Freed, not dispatched (and, under ASan, not leaked).
	EXPECT_EQ(0u, log.Count('late'));
}


TEST(LooperTest, QuitFromAnotherThreadWaitsForTheEnd)
{
	for (bool locked : { true, false }) {
		SCOPED_TRACE(locked ? "locked" : "not locked");
		MessageLog log;
		Lifecycle lifecycle;
		LoggingLooper* looper = new LoggingLooper(&log, &lifecycle);
		BMessenger messenger(looper);
		looper->Run();
		ASSERT_EQ(B_OK, looper->PostMessage('one!'));
		ASSERT_TRUE(log.WaitFor('one!'));

		if (locked) {
			ASSERT_TRUE(looper->Lock());
		}
		looper->Quit();
		// Gone by the time Quit returns, ended in its own thread.
		EXPECT_TRUE(lifecycle.deleted.IsRaised());
		EXPECT_TRUE(lifecycle.endedInOwnThreadLocked);
		EXPECT_EQ(B_BAD_PORT_ID, messenger.SendMessage('gone'));
		// The address kept past the end is refused by the registry that
		// Lock() asks first, without being read (AddressSanitizer watches).
		EXPECT_EQ(B_BAD_PORT_ID,
			BPrivate::TokenSpace::Default().LockLooper(looper, 1000));
	}
}


TEST(LooperTest, NeverRunLooperQuitsAtOnceAndFreesItsQueue)
{
	MessageLog log;
	Lifecycle lifecycle;
	LoggingLooper* looper = new LoggingLooper(&log, &lifecycle);
	BMessage big('big ');
	big.AddString("payload", std::string(4096, 'x').c_str());
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(B_OK, looper->PostMessage(&big));
	EXPECT_EQ(-1, looper->Thread());

	looper->Quit();
	EXPECT_TRUE(lifecycle.deleted.IsRaised());
	EXPECT_FALSE(lifecycle.loopEnded.IsRaised());
	EXPECT_TRUE(log.Deliveries().empty());
}


TEST(LooperTest, DetachedMessageBelongsToTheHandler)
{
	struct Keeper : BLooper {
		void MessageReceived(BMessage* message) override
		{
			if (CurrentMessage() == message)
				kept.reset(DetachCurrentMessage());
			EXPECT_EQ(NULL, CurrentMessage());
			done.Raise();
		}
		std::unique_ptr<BMessage> kept;
		Signal done;
	};
	Keeper* looper = new Keeper;
	looper->Run();
	BMessage message = Indexed('keep', 7);
	ASSERT_EQ(B_OK, looper->PostMessage(&message));
	ASSERT_TRUE(looper->done.Wait());

	ASSERT_TRUE(looper->Lock());
	ASSERT_NE(nullptr, looper->kept);
	EXPECT_EQ(7, looper->kept->GetInt32("index", -1));
	std::unique_ptr<BMessage> kept = std::move(looper->kept);
	looper->Quit();
	EXPECT_EQ('keep', kept->what);
}


TEST(LooperTest, PostedWorkRunsInTurnLockedAndRepliesOrIsDropped)
{
	using BPrivate::LooperPost;
	MessageLog log;
	Lifecycle lifecycle;
	struct Quitter : LoggingLooper {
		using LoggingLooper::LoggingLooper;
		void MessageReceived(BMessage* message) override
		{
			LoggingLooper::MessageReceived(message);
			if (message->what == 'quit')
				Quit();
		}
	};
	Quitter* looper = new Quitter(&log, &lifecycle);
	BMessenger messenger(looper);
	thread_id thread = looper->Run();

	// Held, so that the order behind it is fixed: a message, the work, a
	// message; the work sees the first only, in the looper's thread, locked.
	ASSERT_EQ(B_OK, looper->PostMessage(LoggingLooper::kHold));
	ASSERT_TRUE(looper->WaitUntilHeld());
	ASSERT_EQ(B_OK, looper->PostMessage('one!'));
	struct Seen {
		size_t ones, twos;
		bool inThread, locked;
	};
	std::future<Seen> seen;
	ASSERT_EQ(B_OK,
		LooperPost::Call(
			messenger,
			[&] {
				return Seen{ log.Count('one!'), log.Count('two!'),
					find_thread(NULL) == thread, looper->IsLocked() };
			},
			&seen));
	ASSERT_EQ(B_OK, looper->PostMessage('two!'));
	// Work queued behind the quit never runs; its waiter hears so.
	ASSERT_EQ(B_OK, looper->PostMessage('quit'));
	bool ranLate = false;
	std::future<void> late;
	ASSERT_EQ(B_OK,
		LooperPost::Call(
			messenger, [&] { ranLate = true; }, &late));
	looper->Release();

	ASSERT_EQ(std::future_status::ready,
		seen.wait_for(std::chrono::seconds(10)));
	Seen result = seen.get();
	EXPECT_EQ(1u, result.ones);
	EXPECT_EQ(0u, result.twos);
	EXPECT_TRUE(result.inThread);
	EXPECT_TRUE(result.locked);

	ASSERT_TRUE(lifecycle.deleted.Wait());
	ASSERT_EQ(std::future_status::ready,
		late.wait_for(std::chrono::seconds(10)));
	EXPECT_THROW(late.get(), std::future_error);
	EXPECT_FALSE(ranLate);
	// And nothing is taken once the looper is gone.
	std::future<int> gone;
	EXPECT_EQ(B_BAD_PORT_ID,
		LooperPost::Call(
			messenger, [] { return 1; }, &gone));
}
