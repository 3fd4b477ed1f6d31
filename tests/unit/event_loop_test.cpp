#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "EventLoop.h"
#include "Wait.h"

using BPrivate::EventLoop;

namespace {

std::unique_ptr<EventLoop>
Started()
{
	std::string error;
	std::unique_ptr<EventLoop> loop = EventLoop::Create(&error);
	EXPECT_NE(loop, nullptr) << error;
	loop->Start("test loop");
	return loop;
}


template<typename Result>
bool
Ready(std::future<Result>& future)
{
	return future.wait_for(test::kWatchdog) == std::future_status::ready;
}

} // namespace


TEST(EventLoop, PostsFromManyThreadsRunInTheLoopThreadInEachPostersOrder)
{
	std::unique_ptr<EventLoop> loop = Started();
	constexpr int kThreads = 8;
	constexpr int kEach = 500;
	// Loop thread only, so unguarded: TSan says so if not.
	std::vector<int> last(kThreads, -1);
	bool inOrder = true;
	bool inLoop = true;
	std::atomic<int> ran{ 0 };
	std::vector<std::thread> posters;
	for (int t = 0; t < kThreads; t++) {
		posters.emplace_back([&, t] {
			for (int i = 0; i < kEach; i++) {
				ASSERT_TRUE(loop->Post([&, t, i] {
					inOrder = inOrder && last[t] == i - 1;
					last[t] = i;
					inLoop = inLoop && loop->InLoopThread();
					ran++;
				}));
			}
		});
	}
	for (std::thread& each : posters)
		each.join();
	std::future<int> total = loop->Call([&] { return ran.load(); });
	ASSERT_TRUE(Ready(total));
	EXPECT_EQ(total.get(), kThreads * kEach);
	EXPECT_TRUE(inOrder);
	EXPECT_TRUE(inLoop);
	EXPECT_FALSE(loop->InLoopThread());
}


TEST(EventLoop, CallRepliesWithTheResultOrABrokenPromiseWhenDropped)
{
	std::unique_ptr<EventLoop> loop = Started();
	std::future<std::string> answer = loop->Call(
		[] { return std::string("from the loop"); });
	ASSERT_TRUE(Ready(answer));
	EXPECT_EQ(answer.get(), "from the loop");

	// What work throws reaches the caller.
	std::future<void> thrown = loop->Call(
		[] { throw std::runtime_error("x"); });
	ASSERT_TRUE(Ready(thrown));
	// Once the loop has let go of the task: the exception's count is kept
	// where ThreadSanitizer does not see it.
	loop->Call([] {}).wait();
	EXPECT_THROW(thrown.get(), std::runtime_error);

	// Abandoned: the work queued behind the one under way never runs, and
	// its waiter hears so at once.
	std::promise<void> release;
	std::shared_future<void> released = release.get_future().share();
	std::future<void> blocker = loop->Call([released] { released.wait(); });
	std::atomic<bool> ranLate{ false };
	std::future<void> late = loop->Call([&] { ranLate = true; });
	loop->Abandon();
	release.set_value();
	ASSERT_TRUE(Ready(late));
	try {
		late.get();
		ADD_FAILURE() << "abandoned work ran";
	} catch (const std::future_error& error) {
		EXPECT_EQ(error.code(), std::future_errc::broken_promise);
	}
	EXPECT_FALSE(ranLate);
	EXPECT_TRUE(test::WaitUntil([&] { return loop->Ended(); }));
	// Nothing is taken once it has ended.
	EXPECT_FALSE(loop->Post([] {}));
	std::future<int> after = loop->Call([] { return 1; });
	ASSERT_TRUE(Ready(after));
	EXPECT_THROW(after.get(), std::future_error);
}


TEST(EventLoop, QuitRunsWhatWasPostedFirstAndEndsFromInsideToo)
{
	std::string error;
	std::unique_ptr<EventLoop> loop = EventLoop::Create(&error);
	ASSERT_NE(loop, nullptr);
	int ran = 0;
	// Posted before the loop runs, then quit: both run, then Run returns
	// in this very thread.
	loop->Post([&] { ran++; });
	loop->Post([&] { ran++; });
	loop->Quit();
	EXPECT_FALSE(loop->Post([&] { ran += 100; }));
	loop->Run();
	EXPECT_EQ(ran, 2);
	EXPECT_TRUE(loop->Ended());

	// Work that quits its own loop: the destructor then joins at once.
	std::unique_ptr<EventLoop> other = Started();
	std::future<void> quit = other->Call([&] { other->Quit(); });
	ASSERT_TRUE(Ready(quit));
	EXPECT_TRUE(test::WaitUntil([&] { return other->Ended(); }));
	other.reset();
}


TEST(EventLoop, WatchersHearTheirDescriptorAndCanBeMutedOrRemoved)
{
	std::unique_ptr<EventLoop> loop = Started();
	int pipes[2];
	ASSERT_EQ(pipe(pipes), 0);
	std::atomic<int> heard{ 0 };
	std::future<EventLoop::Id> watch = loop->Call([&] {
		return loop->Watch(pipes[0], POLLIN, [&](short revents) {
			if ((revents & POLLIN) == 0)
				return;
			char byte;
			ASSERT_EQ(read(pipes[0], &byte, 1), 1);
			heard++;
		});
	});
	ASSERT_TRUE(Ready(watch));
	EventLoop::Id id = watch.get();
	ASSERT_EQ(write(pipes[1], "a", 1), 1);
	EXPECT_TRUE(test::WaitUntil([&] { return heard == 1; }));

	// Muted, a byte waits unread; heard again once unmuted.
	std::future<void> muted = loop->Call([&] { loop->SetEvents(id, 0); });
	ASSERT_TRUE(Ready(muted));
	ASSERT_EQ(write(pipes[1], "b", 1), 1);
	std::future<int> stillOne = loop->Call([&] { return heard.load(); });
	ASSERT_TRUE(Ready(stillOne));
	EXPECT_EQ(stillOne.get(), 1);
	loop->Post([&] { loop->SetEvents(id, POLLIN); });
	EXPECT_TRUE(test::WaitUntil([&] { return heard == 2; }));

	// A watcher that removes itself and the next ready one in one turn.
	int second[2];
	ASSERT_EQ(pipe(second), 0);
	std::atomic<int> calls{ 0 };
	std::future<void> both = loop->Call([&] {
		EventLoop::Id* ids = new EventLoop::Id[2];
		auto ready = [&, ids](short) {
			calls++;
			loop->Unwatch(ids[0]);
			loop->Unwatch(ids[1]);
			delete[] ids;
		};
		ids[0] = loop->Watch(pipes[0], POLLIN, ready);
		ids[1] = loop->Watch(second[0], POLLIN, ready);
		loop->Unwatch(id);
	});
	ASSERT_TRUE(Ready(both));
	ASSERT_EQ(write(pipes[1], "c", 1), 1);
	ASSERT_EQ(write(second[1], "d", 1), 1);
	EXPECT_TRUE(test::WaitUntil([&] { return calls >= 1; }));
	std::future<int> settled = loop->Call([&] { return calls.load(); });
	ASSERT_TRUE(Ready(settled));
	EXPECT_EQ(settled.get(), 1);
	loop.reset();
	for (int fd : { pipes[0], pipes[1], second[0], second[1] })
		close(fd);
}


TEST(EventLoop, TimersRunOnceInDeadlineOrderAndCancelledOnesNever)
{
	std::unique_ptr<EventLoop> loop = Started();
	std::vector<int> order; // loop thread only
	std::promise<void> done;
	std::future<void> finished = done.get_future();
	loop->Post([&] {
		loop->After(30000, [&] {
			order.push_back(3);
			done.set_value();
		});
		loop->After(0, [&] { order.push_back(1); });
		EventLoop::Id cancelled = loop->After(10000,
			[&] { order.push_back(-1); });
		loop->After(5000, [&, cancelled] {
			order.push_back(2);
			loop->Cancel(cancelled);
		});
	});
	ASSERT_TRUE(Ready(finished));
	std::future<std::vector<int>> seen = loop->Call([&] { return order; });
	ASSERT_TRUE(Ready(seen));
	EXPECT_EQ(seen.get(), (std::vector<int>{ 1, 2, 3 }));
}


TEST(EventLoop, HooksRunEachTurnAndTheAwakeLockIsFreeOnlyInSleep)
{
	std::string error;
	std::unique_ptr<EventLoop> loop = EventLoop::Create(&error);
	ASSERT_NE(loop, nullptr);
	std::mutex awakeLock;
	std::atomic<int> beforeSleep{ 0 };
	std::atomic<int> afterWake{ 0 };
	std::atomic<bool> heldInHooks{ true };
	std::atomic<bigtime_t> wanted{ B_INFINITE_TIMEOUT };
	int again = 2; // loop thread only
	EventLoop::Hooks hooks;
	hooks.awakeLock = &awakeLock;
	hooks.beforeSleep = [&] {
		// try_lock in the owning thread would be undefined: another
		// thread must see the lock taken.
		std::thread look([&] {
			if (awakeLock.try_lock()) {
				heldInHooks = false;
				awakeLock.unlock();
			}
		});
		look.join();
		beforeSleep++;
		// Twice no sleep: the turn is taken again at once.
		return again-- <= 0;
	};
	hooks.afterWake = [&] { afterWake++; };
	hooks.deadline = [&] { return wanted.load(); };
	loop->SetHooks(std::move(hooks));
	loop->Start("hooks");

	EXPECT_TRUE(test::WaitUntil([&] { return beforeSleep >= 3; }));
	// Asleep now with no deadline: the lock is free to others.
	{
		std::lock_guard<std::mutex> lock(awakeLock);
		EXPECT_EQ(afterWake, 0);
	}
	// A deadline from the hook wakes it without a post.
	wanted = system_time() + 1000;
	loop->Wake();
	EXPECT_TRUE(test::WaitUntil([&] { return afterWake >= 2; }));
	wanted = B_INFINITE_TIMEOUT;
	loop.reset();
	EXPECT_TRUE(heldInHooks);
}
