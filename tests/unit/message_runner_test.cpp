// Message runners: ticks at their interval without drift, limited counts,
// several runners to one looper, no tick after the runner is gone, even
// when the target is busy or full, a target that goes first, and ticks
// that wake the target's thread alone. The target's queue runs on a manual
// clock: time moves when a test says so, and not otherwise.
#include <gtest/gtest.h>

#include <future>

#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include "LoopTestSupport.h"
#include "LooperClock.h"
#include "MessagePrivate.h"
#include "RunnerSchedule.h"
#include "TestHooks.h"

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

// Moves the target's time on, and waits until every copy that came due
// by then has been dispatched. The first marker may overtake a copy the
// looper had yet to queue; its thread queues what is due before it takes
// the next message, so the second marker comes after every such copy.
bool
Pass(BPrivate::ManualClock& clock, bigtime_t time, BMessenger target,
	MessageLog& log)
{
	clock.Advance(time);
	return Drain(target, log) && Drain(target, log);
}


struct RunnerTest : testing::Test {
	void SetUp() override
	{
		looper = new LoggingLooper(&log, NULL, capacity);
		ASSERT_EQ(B_OK, BPrivate::SetLooperClock(looper, clock));
		looper->Run();
		target = BMessenger(looper);
	}

	bool Pass(bigtime_t time) { return ::Pass(*clock, time, target, log); }

	void TearDown() override
	{
		ASSERT_TRUE(looper->Lock());
		looper->Quit();
	}

	int32 capacity = B_LOOPER_PORT_DEFAULT_CAPACITY;
	std::shared_ptr<BPrivate::ManualClock> clock
		= std::make_shared<BPrivate::ManualClock>();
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
	bigtime_t start = clock->Now();
	auto runner = std::make_unique<BMessageRunner>(target, &tick, kInterval);
	ASSERT_EQ(B_OK, runner->InitCheck());

	bigtime_t interval = 0;
	int32 count = 0;
	ASSERT_EQ(B_OK, runner->GetInfo(&interval, &count));
	EXPECT_EQ(kInterval, interval);
	EXPECT_EQ(-1, count);

	// Nothing before the first interval is out; then one tick for each.
	ASSERT_TRUE(Pass(kInterval - 1));
	EXPECT_EQ(0u, log.Count('tick'));
	ASSERT_TRUE(Pass(1));
	EXPECT_EQ(1u, log.Count('tick'));
	for (int i = 0; i < 4; i++)
		ASSERT_TRUE(Pass(kInterval));
	// Five ticks take five intervals: never less, and (generously) within
	// two seconds.
	ASSERT_TRUE(log.WaitForCount(5));
	EXPECT_EQ(5u, log.Count('tick'));
	bigtime_t elapsed = clock->Now() - start;
	EXPECT_GE(elapsed, 5 * kInterval);
	EXPECT_LT(elapsed, 2000000);

	runner.reset();
	ASSERT_TRUE(Drain(target, log));
	size_t ticks = log.Count('tick');
	ASSERT_TRUE(Pass(3 * kInterval));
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
	clock->Advance(10000);
	ASSERT_TRUE(checker.done.Wait());
	EXPECT_FALSE(BPrivate::IsRunnerMessage(&tick));

	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(std::vector<bool>{ true }, checker.marks);
	looper->RemoveHandler(&checker);
	looper->Unlock();
}


TEST_F(RunnerTest, LimitedCountSendsExactlyThatMany)
{
	const bigtime_t kInterval = 10000;
	BMessage tick('tick');
	BMessageRunner runner(target, &tick, kInterval, 3);
	ASSERT_EQ(B_OK, runner.InitCheck());

	for (int i = 0; i < 3; i++)
		ASSERT_TRUE(Pass(kInterval));
	ASSERT_TRUE(log.WaitForCount(3));
	ASSERT_TRUE(Pass(5 * kInterval));
	EXPECT_EQ(3u, log.Count('tick'));
	// Once run out, the runner has nothing left to tell.
	EXPECT_EQ(B_BAD_VALUE, runner.GetInfo(NULL, NULL));

	// A new count on a running runner limits what is left.
	BMessage other('othr');
	BMessageRunner endless(target, &other, kInterval);
	ASSERT_EQ(B_OK, endless.SetCount(2));
	ASSERT_TRUE(Pass(kInterval));
	ASSERT_TRUE(log.WaitFor('othr'));
	for (int i = 0; i < 5; i++)
		ASSERT_TRUE(Pass(kInterval));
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
		{ "no target", BMessenger(), &tick, 1000, -1 },
		{ "a target that is gone", gone, &tick, 1000, -1 },
		{ "no message", target, NULL, 1000, -1 },
		{ "zero interval", target, &tick, 0, -1 },
		{ "negative interval", target, &tick, -5, -1 },
		{ "zero count", target, &tick, 1000, 0 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		BMessageRunner runner(test.target, test.message, test.interval,
			test.count);
		EXPECT_EQ(B_BAD_VALUE, runner.InitCheck());
		EXPECT_NE(B_OK, runner.GetInfo(NULL, NULL));
		EXPECT_NE(B_OK, runner.SetInterval(1000));
	}
	ASSERT_TRUE(Pass(10000));
	for (const Delivery& delivery : log.Deliveries())
		EXPECT_EQ('drn!', delivery.what);
}


TEST_F(RunnerTest, DeletedWhileTheTargetIsBusy)
{
	const bigtime_t kInterval = 5000;
	ASSERT_EQ(B_OK, looper->PostMessage(LoggingLooper::kHold));
	ASSERT_TRUE(looper->WaitUntilHeld());

	BMessage tick('tick');
	auto runner = std::make_unique<BMessageRunner>(target, &tick, kInterval);
	// The held looper cannot queue the copies that come due meanwhile.
	clock->Advance(10 * kInterval);

	// Deleting neither waits for the busy looper nor lets a tick follow.
	std::future<void> deleted = std::async(std::launch::async,
		[&] { runner.reset(); });
	EXPECT_EQ(std::future_status::ready, deleted.wait_for(kWatchdog));

	looper->Release();
	ASSERT_TRUE(Drain(target, log));
	size_t ticks = log.Count('tick');
	EXPECT_GE(ticks, 1u);
	ASSERT_TRUE(Pass(5 * kInterval));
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
	clock->Advance(50 * kInterval);
	runner.reset();

	looper->Release();
	ASSERT_TRUE(Drain(target, log));
	EXPECT_GE(log.Count('tick'), 1u);
	EXPECT_LE(log.Count('tick'), (size_t)capacity);
}


TEST(RunnerScheduleTest, DueTimesStayOnWholeIntervalsFromTheStart)
{
	// Started at 1000 with an interval of 100: the first copy is due at
	// 1100. However late a delivery comes, the next is due on the grid;
	// the ticks missed meanwhile are skipped.
	struct Case {
		const char* name;
		bigtime_t deliveredAt;
		bigtime_t nextDue;
	};
	const Case cases[] = {
		{ "on time", 1100, 1200 },
		{ "a little late", 1130, 1200 },
		{ "just before the next", 1199, 1200 },
		{ "exactly at the next", 1200, 1300 },
		{ "three ticks late", 1420, 1500 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		BPrivate::RunnerSchedule schedule;
		schedule.Start(1000, 100);
		EXPECT_FALSE(schedule.IsDue(1099));
		EXPECT_TRUE(schedule.IsDue(1100));
		schedule.Advance(test.deliveredAt);
		EXPECT_EQ(test.nextDue, schedule.next);
	}

	// An interval beyond a lifetime does not overflow the sums.
	BPrivate::RunnerSchedule endless;
	endless.Start(1000, B_INFINITE_TIMEOUT);
	EXPECT_GT(endless.next, 1000);
	endless.Advance(endless.next);
	EXPECT_GT(endless.next, 1000);
}


TEST_F(RunnerTest, SeveralRunnersToOneLooperKeepTheirOwnSchedules)
{
	BMessage fast('fast');
	BMessage slow('slow');
	auto fastRunner = std::make_unique<BMessageRunner>(target, &fast, 5000);
	BMessageRunner slowRunner(target, &slow, 20000, 3);
	ASSERT_EQ(B_OK, fastRunner->InitCheck());
	ASSERT_EQ(B_OK, slowRunner.InitCheck());

	for (int i = 0; i < 12; i++)
		ASSERT_TRUE(Pass(5000));
	ASSERT_TRUE(log.WaitFor('slow', 3));
	EXPECT_GE(log.Count('fast'), 3u);

	// Deleting one leaves the other ticking, and the other way round.
	BMessage third('thrd');
	BMessageRunner thirdRunner(target, &third, 5000);
	fastRunner.reset();
	ASSERT_TRUE(Drain(target, log));
	size_t fastTicks = log.Count('fast');
	size_t thirdTicks = log.Count('thrd');
	for (int i = 0; i < 3; i++)
		ASSERT_TRUE(Pass(5000));
	ASSERT_TRUE(log.WaitFor('thrd', thirdTicks + 3));
	EXPECT_EQ(fastTicks, log.Count('fast'));
	EXPECT_EQ(3u, log.Count('slow'));
}


TEST(RunnerTargetGone, TheRunnerEndsWithItsLooper)
{
	MessageLog log;
	Lifecycle lifecycle;
	LoggingLooper* looper = new LoggingLooper(&log, &lifecycle);
	looper->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(looper), &tick, 2000);
	ASSERT_EQ(B_OK, runner.InitCheck());
	ASSERT_TRUE(log.WaitFor('tick'));

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	ASSERT_TRUE(lifecycle.deleted.Wait());

	// Nothing left to run; the runner says so, and goes quietly.
	EXPECT_EQ(B_BAD_VALUE, runner.GetInfo(NULL, NULL));
	EXPECT_EQ(B_BAD_VALUE, runner.SetInterval(1000));
	EXPECT_EQ(B_BAD_VALUE, runner.SetCount(5));
}


TEST_F(RunnerTest, ATickWakesTheTargetsThreadAndNoOther)
{
	// An idle looper beside the target: no tick may wake it, nor any
	// other thread of the platform. On the system clock: the wait for a
	// due time is the kernel's here, and that is what is counted.
	ASSERT_EQ(B_OK,
		BPrivate::SetLooperClock(looper, BPrivate::LooperClock::System()));
	MessageLog idleLog;
	LoggingLooper* idle = new LoggingLooper(&idleLog);
	idle->Run();
	BMessage ping('ping');
	ASSERT_EQ(B_OK, BMessenger(idle).SendMessage(&ping));
	ASSERT_TRUE(idleLog.WaitFor('ping'));

	BMessage tick('tick');
	BMessageRunner runner(target, &tick, 5000);
	ASSERT_TRUE(log.WaitForCount(2));

	std::map<thread_id, int64> before = BPrivate::ThreadWakeCounts();
	size_t ticksBefore = log.Count('tick');
	ASSERT_TRUE(log.WaitFor('tick', ticksBefore + 10));
	std::map<thread_id, int64> after = BPrivate::ThreadWakeCounts();
	size_t ticks = log.Count('tick') - ticksBefore;

	thread_id self = looper->Thread();
	for (const auto& [thread, wakes] : after) {
		int64 woken = wakes - before[thread];
		if (thread == self) {
			// Once per tick, give or take the tick at either end.
			EXPECT_GE(woken, (int64)ticks - 1);
			EXPECT_LE(woken, (int64)ticks + 1);
		} else
			EXPECT_EQ(0, woken) << "thread " << thread << " woke";
	}

	ASSERT_TRUE(idle->Lock());
	idle->Quit();
}
