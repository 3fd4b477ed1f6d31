// The application object: its loop in the calling thread, how it starts
// and ends, and how a quit request asks the windows first.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "LoopTestSupport.h"

using namespace looptest;

namespace {

// Takes a BApplication through its life and checks what its loop does at each stage. Where a loop
// is needed, the test starts Run in a second thread, sends it messages through be_app_messenger,
// and follows it by signals, a message log and the future that holds Run's result. One application
// is destroyed before the next is made, because a program has a single be_app.
const char* kSignature = "application/x-vnd.test-loop";


class TestApp : public BApplication {
public:
	TestApp() :
		BApplication(kSignature)
	{
	}

	void ReadyToRun() override
	{
		readyToRunCount++;
		// Both must hold: the hook runs in the thread the looper calls its own, and that looper is
		// locked meanwhile.
		readyInOwnThreadLocked = find_thread(NULL) == Thread() && IsLocked();
		// Stays 0 if ReadyToRun comes before any queued message is delivered; the initial -1 shows
		// that the hook never ran.
		messagesBeforeReady = (int32)log.Deliveries().size();
		// Raised last, so a test that waits for it finds the fields above already set.
		ready.Raise();
	}

	void MessageReceived(BMessage* message) override { log.Add(message, this); }

	bool QuitRequested() override
	{
		quitRequests++;
		// The base class asks the windows, and its answer decides whether the loop ends.
		return BApplication::QuitRequested();
	}

	int32 readyToRunCount = 0;
	bool readyInOwnThreadLocked = false;
	int32 messagesBeforeReady = -1;
	std::atomic<int32> quitRequests{ 0 };
	Signal ready;
	MessageLog log;
};


class TestWindow : public BWindow {
public:
	TestWindow(const char* title, bool agrees, Signal* deleted) :
		BWindow(BRect(0, 0, 20, 20), title, B_TITLED_WINDOW, 0),
		agree(agrees),
		fDeleted(deleted)
	{
	}

	// The signal is used during destruction, so it must outlive the window.
	~TestWindow() override { fDeleted->Raise(); }

	bool QuitRequested() override
	{
		asked = true;
		askedLocked = IsLocked();
		return agree;
	}

	std::atomic<bool> agree;
	bool asked = false;
	bool askedLocked = false;

private:
	Signal* fDeleted;
};


// Runs the application's loop in a thread of its own, so that a loop that
// never ends fails the test instead of hanging it.
std::future<thread_id>
RunInThread(BApplication* app)
{
	// The async policy is needed: a deferred call would start no thread, and wait_for would never
	// report ready.
	return std::async(std::launch::async, [app] { return app->Run(); });
}

} // namespace


TEST(ApplicationTest, LivesFromConstructionToDestructionAndQuitsOnRequest)
{
	EXPECT_EQ(NULL, be_app);
	TestApp* app = new TestApp;
	ASSERT_EQ(B_OK, app->InitCheck());
	EXPECT_EQ(app, be_app);
	EXPECT_STREQ(kSignature, app->Signature());
	EXPECT_TRUE(be_app_messenger.IsValid());
	EXPECT_EQ(app, be_app_messenger.Target(NULL));
	EXPECT_TRUE(app->IsLaunching());

	// As the installer does: everything queued before Run, the quit last.
	ASSERT_EQ(B_OK, be_app_messenger.SendMessage('work'));
	ASSERT_EQ(B_OK, app->PostMessage(B_QUIT_REQUESTED));

	std::future<thread_id> run = RunInThread(app);
	ASSERT_EQ(std::future_status::ready, run.wait_for(kWatchdog));
	thread_id thread = run.get();
	EXPECT_GT(thread, 0);

	EXPECT_EQ(1, app->readyToRunCount);
	EXPECT_TRUE(app->readyInOwnThreadLocked);
	EXPECT_EQ(0, app->messagesBeforeReady);
	EXPECT_FALSE(app->IsLaunching());
	EXPECT_EQ(1u, app->log.Count('work'));
	EXPECT_EQ(1, app->quitRequests.load());
	EXPECT_FALSE(app->IsLocked());

	// Run returns with the object intact, so its fields could be read above and the test deletes
	// it.
	delete app;
	EXPECT_EQ(NULL, be_app);
	EXPECT_FALSE(be_app_messenger.IsValid());
}


TEST(ApplicationTest, QuitFromAnotherThreadEndsRun)
{
	TestApp* app = new TestApp;
	std::future<thread_id> run = RunInThread(app);
	ASSERT_TRUE(app->ready.Wait());
	ASSERT_EQ(B_OK, be_app_messenger.SendMessage('work'));
	ASSERT_TRUE(app->log.WaitFor('work'));

	// Quit has to be called with the looper locked; there is no matching Unlock.
	ASSERT_TRUE(app->Lock());
	app->Quit();
	ASSERT_EQ(std::future_status::ready, run.wait_for(kWatchdog));
	// Quit skips the request: nobody was asked.
	EXPECT_EQ(0, app->quitRequests.load());
	delete app;
}


TEST(ApplicationTest, RejectsABadSignature)
{
	for (const char* signature :
		{ (const char*)NULL, "", "text/plain", "application/" }) {
		SCOPED_TRACE(signature != NULL ? signature : "NULL");
		// Starts as B_OK so that the check passes only if the constructor writes the error.
		status_t error = B_OK;
		BApplication app(signature, &error);
		EXPECT_EQ(B_BAD_VALUE, error);
		EXPECT_EQ(B_BAD_VALUE, app.InitCheck());
	}
}


TEST(ApplicationTest, QuitRequestAsksTheWindowsInTurn)
{
	TestApp* app = new TestApp;
	Signal firstGone, secondGone, thirdGone;
	TestWindow* first = new TestWindow("first", true, &firstGone);
	TestWindow* second = new TestWindow("second", false, &secondGone);
	TestWindow* third = new TestWindow("third", true, &thirdGone);
	ASSERT_EQ(3, app->CountWindows());
	EXPECT_EQ(first, app->WindowAt(0));
	EXPECT_EQ(third, app->WindowAt(2));
	EXPECT_EQ(NULL, app->WindowAt(3));

	std::future<thread_id> run = RunInThread(app);
	ASSERT_TRUE(app->ready.Wait());

	// The first agrees and goes; the second refuses, which keeps the
	// application running and leaves the third unasked.
	ASSERT_EQ(B_OK, be_app_messenger.SendMessage(B_QUIT_REQUESTED));
	ASSERT_TRUE(firstGone.Wait());
	// Messages are handled in order, so the arrival of 'sync' proves that the quit request before
	// it has been dealt with.
	ASSERT_EQ(B_OK, be_app_messenger.SendMessage('sync'));
	ASSERT_TRUE(app->log.WaitFor('sync'));
	// A wait of zero seconds only polls: timeout means that Run has not returned.
	EXPECT_EQ(std::future_status::timeout,
		run.wait_for(std::chrono::seconds(0)));
	ASSERT_TRUE(second->Lock());
	EXPECT_TRUE(second->asked);
	EXPECT_TRUE(second->askedLocked);
	EXPECT_FALSE(third->asked);
	second->agree = true;
	second->Unlock();
	EXPECT_EQ(2, app->CountWindows());

	ASSERT_EQ(B_OK, be_app_messenger.SendMessage(B_QUIT_REQUESTED));
	ASSERT_EQ(std::future_status::ready, run.wait_for(kWatchdog));
	// Checked without waiting, because the windows must be gone by the time Run returns.
	EXPECT_TRUE(secondGone.IsRaised());
	EXPECT_TRUE(thirdGone.IsRaised());
	EXPECT_EQ(0, app->CountWindows());
	delete app;
}
