// Message runners: ticks at their interval, limited counts, and no tick
// after the runner is gone, even when the target is busy or full.
#include <gtest/gtest.h>

#include <future>

#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include "LoopTestSupport.h"
#include "MessagePrivate.h"

using namespace looptest;

namespace {

// Waits until every message queued for the looper before now has been
// dispatched, by sending a marker after them.
bool
Drain(BMessenger target, MessageLog& log)
{
	size_t before = log.Count('drn!');
	BMessage marker('drn!');
	return target.SendMessage(&marker, NULL, B_INFINITE_TIMEOUT) == B_OK
		&& log.WaitFor('drn!', before + 1);
}


struct RunnerTest : testing::Test {
	void SetUp() override
	{
		looper = new LoggingLooper(&log, NULL, capacity);
		looper->Run();
		target = BMessenger(looper);
	}

	void TearDown() override
	{
		ASSERT_TRUE(looper->Lock());
		looper->Quit();
	}

	int32 capacity = B_LOOPER_PORT_DEFAULT_CAPACITY;
	MessageLog log;
	LoggingLooper* looper = NULL;
	BMessenger target;
};


struct SmallQueueRunnerTest : RunnerTest {
	SmallQueueRunnerTest() { capacity = 2; }
};

} // namespace


TEST_F(RunnerTest, TicksAtItsIntervalUntilDeleted)
{
	const bigtime_t kInterval = 50000;
	BMessage tick('tick');
	bigtime_t start = system_time();
	auto runner = std::make_unique<BMessageRunner>(target, &tick, kInterval);
	ASSERT_EQ(B_OK, runner->InitCheck());

	bigtime_t interval = 0;
	int32 count = 0;
	ASSERT_EQ(B_OK, runner->GetInfo(&interval, &count));
	EXPECT_EQ(kInterval, interval);
	EXPECT_EQ(-1, count);

	// Five ticks take about 250 ms: never less than five intervals, and
	// (generously) within two seconds.
	ASSERT_TRUE(log.WaitForCount(5));
	bigtime_t elapsed = system_time() - start;
	EXPECT_GE(elapsed, 5 * kInterval);
	EXPECT_LT(elapsed, 2000000);

	runner.reset();
	ASSERT_TRUE(Drain(target, log));
	size_t ticks = log.Count('tick');
	snooze(3 * kInterval);
	EXPECT_EQ(ticks, log.Count('tick'));
}


TEST_F(RunnerTest, TicksAreMarkedAsTheRunners)
{
	struct Checker : BHandler {
		void MessageReceived(BMessage* message) override
		{
			marks.push_back(BPrivate::IsRunnerMessage(message));
			done.Raise();
		}
		std::vector<bool> marks;
		Signal done;
	};
	Checker checker;
	ASSERT_TRUE(looper->Lock());
	looper->AddHandler(&checker);
	looper->Unlock();

	BMessage tick('tick');
	BMessageRunner runner(BMessenger(&checker), &tick, 10000, 1);
	ASSERT_TRUE(checker.done.Wait());
	EXPECT_FALSE(BPrivate::IsRunnerMessage(&tick));

	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(std::vector<bool>{true}, checker.marks);
	looper->RemoveHandler(&checker);
	looper->Unlock();
}


TEST_F(RunnerTest, LimitedCountSendsExactlyThatMany)
{
	const bigtime_t kInterval = 10000;
	BMessage tick('tick');
	BMessageRunner runner(target, &tick, kInterval, 3);
	ASSERT_EQ(B_OK, runner.InitCheck());

	ASSERT_TRUE(log.WaitForCount(3));
	snooze(5 * kInterval);
	ASSERT_TRUE(Drain(target, log));
	EXPECT_EQ(3u, log.Count('tick'));
	// Once run out, the runner has nothing left to tell.
	EXPECT_EQ(B_BAD_VALUE, runner.GetInfo(NULL, NULL));

	// A new count on a running runner limits what is left.
	BMessage other('othr');
	BMessageRunner endless(target, &other, kInterval);
	ASSERT_EQ(B_OK, endless.SetCount(2));
	ASSERT_TRUE(log.WaitFor('othr'));
	snooze(5 * kInterval);
	ASSERT_TRUE(Drain(target, log));
	EXPECT_EQ(2u, log.Count('othr'));
}


TEST_F(RunnerTest, RefusesWhatItCannotRun)
{
	BMessage tick('tick');
	BLooper* unrun = new BLooper("gone");
	BMessenger gone(unrun);
	unrun->Quit();

	struct Case {
		const char* name;
		BMessenger target;
		const BMessage* message;
		bigtime_t interval;
		int32 count;
	};
	const Case cases[] = {
		{"no target", BMessenger(), &tick, 1000, -1},
		{"a target that is gone", gone, &tick, 1000, -1},
		{"no message", target, NULL, 1000, -1},
		{"zero interval", target, &tick, 0, -1},
		{"negative interval", target, &tick, -5, -1},
		{"zero count", target, &tick, 1000, 0},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		BMessageRunner runner(test.target, test.message, test.interval,
			test.count);
		EXPECT_EQ(B_BAD_VALUE, runner.InitCheck());
		EXPECT_NE(B_OK, runner.GetInfo(NULL, NULL));
		EXPECT_NE(B_OK, runner.SetInterval(1000));
	}
	snooze(10000);
	EXPECT_TRUE(log.Deliveries().empty());
}


TEST_F(RunnerTest, DeletedWhileTheTargetIsBusy)
{
	const bigtime_t kInterval = 5000;
	ASSERT_EQ(B_OK, looper->PostMessage(LoggingLooper::kHold));
	ASSERT_TRUE(looper->WaitUntilHeld());

	BMessage tick('tick');
	auto runner = std::make_unique<BMessageRunner>(target, &tick, kInterval);
	snooze(10 * kInterval);

	// Deleting neither waits for the busy looper nor lets a tick follow.
	std::future<void> deleted = std::async(std::launch::async,
		[&] { runner.reset(); });
	EXPECT_EQ(std::future_status::ready, deleted.wait_for(kWatchdog));

	looper->Release();
	ASSERT_TRUE(Drain(target, log));
	size_t ticks = log.Count('tick');
	EXPECT_GE(ticks, 1u);
	snooze(5 * kInterval);
	EXPECT_EQ(ticks, log.Count('tick'));
}


TEST_F(SmallQueueRunnerTest, FullQueueDropsTicks)
{
	// With the looper held, ticks fill its two places and the rest are
	// dropped, not queued late or piled up in memory.
	const bigtime_t kInterval = 2000;
	ASSERT_EQ(B_OK, looper->PostMessage(LoggingLooper::kHold));
	ASSERT_TRUE(looper->WaitUntilHeld());

	BMessage tick('tick');
	auto runner = std::make_unique<BMessageRunner>(target, &tick, kInterval);
	snooze(50 * kInterval);
	runner.reset();

	looper->Release();
	ASSERT_TRUE(Drain(target, log));
	EXPECT_GE(log.Count('tick'), 1u);
	EXPECT_LE(log.Count('tick'), (size_t)capacity);
}
