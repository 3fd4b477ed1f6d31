// Windows on the headless display: the thread their views live in, the
// dispatch of mouse and key messages, presentation of what was drawn, and
// their end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Bitmap.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include "Display.h"
#include "ViewTestSupport.h"

using viewtest::Pixel;
using viewtest::PixelAt;

namespace {

// Screen coordinates here are the headless display's, whatever DISPLAY
// names.
const int sHeadless = setenv("QM_DISPLAY", "headless", 1);

// One hook call: "view.event" as its name, the point as the hook got it, and whether at that
// moment the caller was the window's thread and the window was locked.
struct Event {
	std::string what;
	BPoint where;
	bool inWindowThread;
	bool locked;
};

// Shared by the views of one test: what happened, in order, and where.
class EventLog {
public:
	// Called from within the hooks, usually in the window's thread, while the test reads from its
	// own. A view that has no window gets false for both flags.
	void Add(BView* view, const std::string& what, BPoint where = BPoint())
	{
		BWindow* window = view->Window();
		bool inThread = window != nullptr
			&& window->Thread() == find_thread(NULL);
		bool locked = window != nullptr && window->IsLocked();
		std::lock_guard<std::mutex> guard(fLock);
		fEvents.push_back({ std::string(view->Name()) + "." + what, where,
			inThread, locked });
		// Raised after the event is stored, so a woken waiter finds it.
		fSignal.Raise();
	}

	// Returns a copy, so callers can walk through it while hooks add more.
	std::vector<Event> Events()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fEvents;
	}

	std::vector<std::string> Names()
	{
		std::vector<std::string> names;
		for (const Event& event : Events())
			names.push_back(event.what);
		return names;
	}

	// Waits until an event of that name has come.
	bool WaitFor(const std::string& what)
	{
		// Other events wake it as well, hence the loop. It gives up when a wait fails or after
		// 1000 rounds.
		for (int round = 0; round < 1000; round++) {
			// Counted before looking, so that an event that comes in
			// between is not waited for again.
			int seen = fSignal.Count();
			for (const Event& event : Events()) {
				if (event.what == what)
					return true;
			}
			if (!fSignal.Wait(seen + 1))
				return false;
		}
		return false;
	}

	// The signal's count goes on: WaitFor reads it anew each round and needs no reset.
	void Clear()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fEvents.clear();
	}

private:
	std::mutex fLock;
	std::vector<Event> fEvents;
	viewtest::Signal fSignal;
};


class LoggingView : public BView {
public:
	LoggingView(BRect frame, const char* name, EventLog* log) :
		BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW),
		fLog(log)
	{
	}

	// Runs before the destructor of BView, so the name can still be asked for. The log must
	// outlive the view.
	~LoggingView() override { fLog->Add(this, "deleted"); }

	void AttachedToWindow() override { fLog->Add(this, "attached"); }
	void AllAttached() override { fLog->Add(this, "allAttached"); }
	void DetachedFromWindow() override { fLog->Add(this, "detached"); }
	void Draw(BRect) override { fLog->Add(this, "draw"); }
	void MouseDown(BPoint where) override
	{
		BPoint point;
		uint32 buttons;
		// Asks for the pointer during the press: it must agree with the point the hook was given.
		// The button mask becomes part of the name, as in "down2".
		GetMouse(&point, &buttons, true);
		fLog->Add(this, "down" + std::to_string(buttons), where);
		EXPECT_EQ(point, where);
	}
	void MouseUp(BPoint where) override { fLog->Add(this, "up", where); }
	// The transit code is appended as a number, and tests build the names they expect from the
	// same constants.
	void MouseMoved(BPoint where, uint32 transit, const BMessage*) override
	{
		fLog->Add(this, "moved" + std::to_string(transit), where);
	}
	void KeyDown(const char* bytes, int32 numBytes) override
	{
		// Built from the length given, without relying on a NUL after the bytes.
		fLog->Add(this, "key:" + std::string(bytes, numBytes));
	}

	void MessageReceived(BMessage* message) override
	{
		// Draws outside of Draw, in answer to a plain message. It logs "drew", so it can't be
		// mistaken for an update by a test that waits for "draw".
		if (message->what == 'draw') {
			SetHighColor(255, 0, 0);
			FillRect(BRect(2, 2, 5, 5));
			fLog->Add(this, "drew");
			return;
		}
		fLog->Add(this, "message");
		BView::MessageReceived(message);
	}

private:
	EventLog* fLog;
};


// A window that records what it hands to the display.
class RecordingWindow : public BWindow {
public:
	RecordingWindow(BRect frame) :
		BWindow(frame, "recording", B_TITLED_WINDOW, 0)
	{
	}

	using BWindow::SetDrawnArea;

	// Counts the request even when the answer is no, so a test can let the window refuse and still
	// see that it was asked. The count is atomic because the test reads it from another thread.
	bool QuitRequested() override
	{
		fQuitAsked++;
		return fMayQuit;
	}

	std::vector<BRect> Presented()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fPresented;
	}

	bool fMayQuit = true;
	std::atomic<int> fQuitAsked{ 0 };
	viewtest::Signal fPresentedSignal;

protected:
	void PresentBacking(BRect dirty) override
	{
		{
			// The inner block releases the lock before the base class presents, so Presented can
			// be called meanwhile.
			std::lock_guard<std::mutex> guard(fLock);
			fPresented.push_back(dirty);
		}
		BWindow::PresentBacking(dirty);
		// Raised after both the recording and the presenting: whoever wakes up finds the rectangle
		// in the list.
		fPresentedSignal.Raise();
	}

private:
	std::mutex fLock;
	std::vector<BRect> fPresented;
};


// The point is in the window's coordinates, not the screen's or a view's.
BMessage
MouseMessage(uint32 what, BPoint where, int32 buttons)
{
	BMessage message(what);
	message.AddPoint("where", where);
	message.AddInt32("buttons", buttons);
	return message;
}


// The window covers 100 by 100 pixels at (100, 200) on the screen. In it outer spans (10, 10) to
// (49, 49) and inner (15, 15) to (24, 24). The window owns both views once they are added and
// deletes them when it quits.
class WindowTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fWindow = new RecordingWindow(BRect(100, 200, 199, 299));
		fOuter = new LoggingView(BRect(10, 10, 49, 49), "outer", &fLog);
		fInner = new LoggingView(BRect(5, 5, 14, 14), "inner", &fLog);
		// Joined before outer enters the window, so that a single AddChild attaches both and the
		// order of their hooks can be checked.
		fOuter->AddChild(fInner);
		fWindow->Show();
		// Goes through the runner because the attach hooks are expected in the window's thread,
		// not in the test's.
		ASSERT_TRUE(
			fRunner.Run(fWindow, [this] { fWindow->AddChild(fOuter); }));
	}

	void TearDown() override
	{
		// Null when the test has already quit the window itself.
		if (fWindow != nullptr) {
			fWindow->Lock();
			fWindow->Quit();
		}
	}

	// Posts a message to the window and waits until it has been handled.
	void Handle(BMessage message)
	{
		ASSERT_EQ(fWindow->PostMessage(&message), B_OK);
		// The empty function waits its turn behind the message. A message that the handler posts
		// in turn comes later still and needs another run.
		ASSERT_TRUE(fRunner.Run(fWindow, [] {}));
	}

	EventLog fLog;
	viewtest::ThreadRunner fRunner;
	RecordingWindow* fWindow = nullptr;
	LoggingView* fOuter = nullptr;
	LoggingView* fInner = nullptr;
};

} // namespace


TEST_F(WindowTest, HooksRunInTheWindowThreadWithTheWindowLocked)
{
	// The first update comes after attaching, so the four attach events are in the log by then.
	ASSERT_TRUE(fLog.WaitFor("inner.draw"));
	BMessenger(fInner).SendMessage('ping');
	ASSERT_TRUE(fLog.WaitFor("inner.message"));

	std::vector<std::string> names = fLog.Names();
	ASSERT_GE(names.size(), 4u);
	// Attaching goes from the parent down, while allAttached starts at the child and ends at the
	// parent.
	EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
		(std::vector<std::string>{ "outer.attached", "inner.attached",
			"inner.allAttached", "outer.allAttached" }));
	for (const Event& event : fLog.Events()) {
		EXPECT_TRUE(event.inWindowThread) << event.what;
		EXPECT_TRUE(event.locked) << event.what;
	}
}


TEST_F(WindowTest, MouseGoesToTheViewUnderItInItsCoordinates)
{
	ASSERT_TRUE(fLog.WaitFor("inner.draw"));
	fLog.Clear();

	// Inside inner, whose origin is (15, 15): it sees (5, 6).
	Handle(MouseMessage(B_MOUSE_DOWN, BPoint(20, 21), 2));
	// Outside both views, yet inner took the press and gets (90 - 15, 90 - 15), beyond its own
	// bounds.
	Handle(MouseMessage(B_MOUSE_UP, BPoint(90, 90), 0));
	// In outer but left of and above inner: outer sees (2, 3).
	Handle(MouseMessage(B_MOUSE_DOWN, BPoint(12, 13), 1));
	Handle(MouseMessage(B_MOUSE_UP, BPoint(12, 13), 0));
	// No view lies here, so nothing is logged and the count stays at four.
	Handle(MouseMessage(B_MOUSE_DOWN, BPoint(80, 80), 1));

	std::vector<Event> events = fLog.Events();
	ASSERT_EQ(events.size(), 4u);
	EXPECT_EQ(events[0].what, "inner.down2");
	EXPECT_EQ(events[0].where, BPoint(5, 6));
	// The release goes to the view that took the press, wherever it is.
	EXPECT_EQ(events[1].what, "inner.up");
	EXPECT_EQ(events[1].where, BPoint(75, 75));
	EXPECT_EQ(events[2].what, "outer.down1");
	EXPECT_EQ(events[2].where, BPoint(2, 3));
	EXPECT_EQ(events[3].what, "outer.up");

	// A click makes nothing the focus by itself.
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_EQ(fWindow->CurrentFocus(), nullptr);
	fWindow->Unlock();
}


TEST_F(WindowTest, MovesReportEnteringAndLeaving)
{
	ASSERT_TRUE(fLog.WaitFor("inner.draw"));
	fLog.Clear();
	Handle(MouseMessage(B_MOUSE_MOVED, BPoint(12, 12), 0));
	Handle(MouseMessage(B_MOUSE_MOVED, BPoint(13, 12), 0));
	// Over inner. For outer this counts as leaving, although inner lies within it, and its exit is
	// reported before inner's entry.
	Handle(MouseMessage(B_MOUSE_MOVED, BPoint(20, 20), 0));
	// Over no view: inner is left and nothing is entered.
	Handle(MouseMessage(B_MOUSE_MOVED, BPoint(95, 95), 0));
	EXPECT_EQ(fLog.Names(),
		(std::vector<std::string>{ "outer.moved"
				+ std::to_string(B_ENTERED_VIEW),
			"outer.moved" + std::to_string(B_INSIDE_VIEW),
			"outer.moved" + std::to_string(B_EXITED_VIEW),
			"inner.moved" + std::to_string(B_ENTERED_VIEW),
			"inner.moved" + std::to_string(B_EXITED_VIEW) }));
}


TEST_F(WindowTest, KeysGoToTheFocusView)
{
	BMessage key(B_KEY_DOWN);
	key.AddString("bytes", "q");
	// No view has the focus yet, so this key must leave no trace; only the two later ones are
	// expected.
	Handle(key);
	ASSERT_TRUE(fRunner.Run(fWindow, [this] { fInner->MakeFocus(true); }));
	Handle(key);
	// Giving outer the focus takes it from inner without a call to inner. The checks run in the
	// window's thread, next to the change.
	ASSERT_TRUE(fRunner.Run(fWindow, [this] {
		EXPECT_TRUE(fInner->IsFocus());
		fOuter->MakeFocus(true);
		EXPECT_FALSE(fInner->IsFocus());
		EXPECT_EQ(fWindow->CurrentFocus(), fOuter);
	}));
	Handle(key);

	std::vector<std::string> keys;
	for (const std::string& name : fLog.Names()) {
		if (name.find(".key:") != std::string::npos)
			keys.push_back(name);
	}
	EXPECT_EQ(keys, (std::vector<std::string>{ "inner.key:q", "outer.key:q" }));
}


TEST_F(WindowTest, CommandOrControlWClosesAClosableWindow)
{
	// The window has to survive its close requests to serve the next row.
	fWindow->fMayQuit = false;
	ASSERT_TRUE(fRunner.Run(fWindow, [this] { fInner->MakeFocus(true); }));
	struct Case {
		const char* bytes;
		int32 modifiers;
		uint32 flags;
		bool asks;
	};
	// Either modifier asks, in either case of the letter. A bare w, another letter or a window
	// with B_NOT_CLOSABLE doesn't.
	const Case cases[] = {
		{ "w", B_CONTROL_KEY, 0, true },
		{ "W", B_COMMAND_KEY | B_SHIFT_KEY, 0, true },
		{ "w", 0, 0, false },
		{ "q", B_CONTROL_KEY, 0, false },
		{ "w", B_CONTROL_KEY, B_NOT_CLOSABLE, false },
	};
	int asked = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.bytes) + " " + std::to_string(c.modifiers));
		// Set anew for each row, so the flags of one don't carry over.
		ASSERT_TRUE(fRunner.Run(fWindow, [&] { fWindow->SetFlags(c.flags); }));
		BMessage key(B_KEY_DOWN);
		key.AddString("bytes", c.bytes);
		key.AddInt32("modifiers", c.modifiers);
		Handle(key);
		// The request the key posted has been handled too.
		ASSERT_TRUE(fRunner.Run(fWindow, [] {}));
		// A running total, since fQuitAsked is never reset.
		asked += c.asks ? 1 : 0;
		EXPECT_EQ(fWindow->fQuitAsked, asked);
	}
	// Keys the window did not take went to the focus view.
	std::vector<std::string> keys;
	for (const std::string& name : fLog.Names()) {
		if (name.find(".key:") != std::string::npos)
			keys.push_back(name);
	}
	// The two keys that asked for closing are missing here: the window keeps those to itself.
	EXPECT_EQ(keys,
		(std::vector<std::string>{ "inner.key:w", "inner.key:q",
			"inner.key:w" }));
}


TEST_F(WindowTest, WhatAMessageDrawsIsPresentedRightAfterIt)
{
	ASSERT_TRUE(fLog.WaitFor("inner.draw"));
	// Lets the message that drew first be finished and presented, so the two numbers below are a
	// settled starting point.
	ASSERT_TRUE(fRunner.Run(fWindow, [] {}));
	int before = fWindow->fPresentedSignal.Count();
	size_t presented = fWindow->Presented().size();

	BMessenger(fInner).SendMessage('draw');
	ASSERT_TRUE(fWindow->fPresentedSignal.Wait(before + 1));
	std::vector<BRect> rects = fWindow->Presented();
	ASSERT_GT(rects.size(), presented);
	// inner lies at (15, 15) in the window.
	EXPECT_EQ(rects[presented], BRect(17, 17, 20, 20));

	// Locked so that the window's thread can't draw into the backing while it is read.
	ASSERT_TRUE(fWindow->Lock());
	const BBitmap* backing = fWindow->Backing();
	ASSERT_NE(backing, nullptr);
	EXPECT_EQ(backing->Bounds(), BRect(0, 0, 99, 99));
	EXPECT_EQ(PixelAt(*backing, 17, 17), (Pixel{ 255, 0, 0, 255 }));
	// Inside inner but one pixel outside the fill, so it shows the white view colour.
	EXPECT_EQ(PixelAt(*backing, 16, 16), (Pixel{ 255, 255, 255, 255 }));
	fWindow->Unlock();
}


TEST_F(WindowTest, ScreenCoordinatesStartAtTheSurface)
{
	ASSERT_TRUE(fRunner.Run(fWindow, [this] {
		// Across, 100 + 10 + 5 + 1 = 116; down, 200 + 10 + 5 + 2 = 217.
		EXPECT_EQ(fInner->ConvertToScreen(BPoint(1, 2)), BPoint(116, 217));
		EXPECT_EQ(fInner->ConvertFromScreen(BPoint(116, 217)), BPoint(1, 2));
		fWindow->MoveTo(300, 400);
		EXPECT_EQ(fWindow->Frame(), BRect(300, 400, 399, 499));
		EXPECT_EQ(fWindow->ConvertToScreen(BPoint(0, 0)), BPoint(300, 400));
	}));
}


TEST_F(WindowTest, RedrawRequestsDrawWhatTheyName)
{
	ASSERT_TRUE(fLog.WaitFor("inner.draw"));
	fLog.Clear();
	BMessage redraw(BPrivate::kMsgRedraw);
	// Touches outer, which starts at (10, 10), but ends before inner at (15, 15).
	redraw.AddRect("frame", BRect(0, 0, 12, 12));
	Handle(redraw);
	EXPECT_EQ(fLog.Names(), (std::vector<std::string>{ "outer.draw" }));

	fLog.Clear();
	// Without a frame the whole window is drawn, the parent before its child.
	Handle(BMessage(BPrivate::kMsgRedraw));
	EXPECT_EQ(fLog.Names(),
		(std::vector<std::string>{ "outer.draw", "inner.draw" }));
}


TEST_F(WindowTest, ResizingMovesChildrenAndTheBacking)
{
	BView* stretchy = new BView(BRect(0, 0, 99, 9), "stretchy", B_FOLLOW_ALL,
		0);
	ASSERT_TRUE(fRunner.Run(fWindow, [&] {
		fWindow->AddChild(stretchy);
		// Grows by 50 across and 20 down. stretchy takes both, from (99, 9) to (149, 29); outer
		// follows nothing and stays.
		fWindow->ResizeTo(149, 119);
		EXPECT_EQ(fWindow->Bounds(), BRect(0, 0, 149, 119));
		EXPECT_EQ(fWindow->Backing()->Bounds(), BRect(0, 0, 149, 119));
		EXPECT_EQ(stretchy->Frame(), BRect(0, 0, 149, 29));
		EXPECT_EQ(fOuter->Frame(), BRect(10, 10, 49, 49));
	}));
}


// A window that shows a part of itself alone holds pixels for that part
// alone (a row of the tray's wide window is a page of memory), and keeps
// what it drew there when the part changes.
TEST_F(WindowTest, TheBackingHoldsWhatIsDrawnAndNoMore)
{
	const Pixel red{ 255, 0, 0, 255 };
	ASSERT_TRUE(fRunner.Run(fWindow, [&] {
		fWindow->SetDrawnArea(BRect(0, 0, 29, 19));
		EXPECT_EQ(fWindow->Backing()->Bounds(), BRect(0, 0, 29, 19));
		// (17, 17) to (20, 20) in the window, cut at its row 19.
		fInner->SetHighColor(255, 0, 0);
		fInner->FillRect(BRect(2, 2, 5, 5));
		EXPECT_EQ(PixelAt(*fWindow->Backing(), 17, 17), red);

		fWindow->SetDrawnArea(BRect(0, 0, 59, 59));
		EXPECT_EQ(fWindow->Backing()->Bounds(), BRect(0, 0, 59, 59));
		EXPECT_EQ(PixelAt(*fWindow->Backing(), 17, 17), red);
		// Row 20 was cut off when it was drawn and wasn't kept anywhere, so enlarging the area
		// can't bring it back.
		EXPECT_NE(PixelAt(*fWindow->Backing(), 17, 20), red);

		// An empty rectangle means the whole window again.
		fWindow->SetDrawnArea(BRect());
		EXPECT_EQ(fWindow->Backing()->Bounds(), BRect(0, 0, 99, 99));
		EXPECT_EQ(PixelAt(*fWindow->Backing(), 17, 17), red);
	}));
}


TEST_F(WindowTest, QuitTakesTheViewsDownInTheWindowThread)
{
	ASSERT_TRUE(fLog.WaitFor("inner.draw"));
	fWindow->fMayQuit = false;
	// First a refused request: the window must still be there, or the Lock below would fail.
	Handle(BMessage(B_QUIT_REQUESTED));
	ASSERT_TRUE(fRunner.Run(fWindow, [] {}));

	fLog.Clear();
	ASSERT_TRUE(fWindow->Lock());
	// Needs the lock. By the time it returns the views are gone, so the log can be read without
	// waiting.
	fWindow->Quit();
	// Keeps TearDown from quitting it a second time.
	fWindow = nullptr;

	std::vector<std::string> names = fLog.Names();
	// outer logs its deletion first because its own destructor body runs before the one of BView,
	// which deletes the children.
	EXPECT_EQ(names,
		(std::vector<std::string>{ "outer.detached", "inner.detached",
			"outer.deleted", "inner.deleted" }));
	for (const Event& event : fLog.Events()) {
		// Deletion is left out: a view that is already detached has no window to compare threads
		// with.
		if (event.what.find("detached") != std::string::npos) {
			EXPECT_TRUE(event.inWindowThread) << event.what;
		}
	}
}
