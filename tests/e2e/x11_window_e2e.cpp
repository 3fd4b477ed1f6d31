// Windows and popups of the X11 display against a real server: pixels on
// screen, exposes, the pointer and keyboard as xdotool drives them, the
// window manager's close and moves (sent by the test as a manager would).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <X11/Xutil.h>

#include <AppDefs.h>
#include <Button.h>
#include <InterfaceDefs.h>
#include <MessageRunner.h>
#include <View.h>
#include <Window.h>

#include "MeterScreen.h"
#include "SurfacePixels.h"
#include "TestHooks.h"
#include "ToolTipAreas.h"
#include "X11Display.h"
#include "X11Surface.h"
#include "X11TestKit.h"

using namespace BPrivate;
using namespace X11TestKit;

namespace {

class X11WindowTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string error;
		fDisplay = X11Display::Open(nullptr, &error);
		ASSERT_TRUE(fDisplay) << error;
		fLog = StartEventLog();
		if (!HaveProgram("xdotool"))
			GTEST_SKIP() << "xdotool is not installed";
	}

	void TearDown() override
	{
		fSurface.reset();
		if (fDisplay)
			fDisplay->Sync();
		fDisplay.reset();
		fLog.reset();
	}

	// A shown surface with the pattern presented; its X window viewable.
	Window Open(SurfaceKind kind, BRect frame,
		std::shared_ptr<ToolTipAreas> toolTips = nullptr)
	{
		SurfaceOptions options;
		options.kind = kind;
		options.frame = frame;
		options.toolTips = std::move(toolTips);
		options.title = "Meter t\xc3\xa9st";
		options.className = "QMTest";
		fSurface = fDisplay->CreateSurface(options, BMessenger(fLog.get()));
		auto bitmap = PatternBitmap(frame.OffsetToCopy(0, 0));
		fSurface->Present(PixelsOf(*bitmap), bitmap->Bounds());
		fSurface->Show();
		EXPECT_TRUE(fDisplay->Sync());
		Window id = static_cast<X11Surface*>(fSurface.get())->XWindow();
		EXPECT_NE(id, (Window)None);
		EXPECT_TRUE(WaitUntil([&] { return fProbe.IsShowing(id); }));
		return id;
	}

	static void Run(const std::vector<std::string>& arguments)
	{
		ASSERT_EQ(RunProgram(arguments), 0) << arguments[1];
	}

	XProbe fProbe;
	std::unique_ptr<X11Display> fDisplay;
	EventLogPtr fLog;
	std::unique_ptr<Surface> fSurface;
};

} // namespace


TEST_F(X11WindowTest, ShowsItsPixelsAndAnswersExposes)
{
	Window id = Open(SurfaceKind::Normal, BRect(100, 120, 139, 149));

	std::string why;
	EXPECT_TRUE(WaitUntil([&] {
		return fProbe.ShowsPattern(100, 120, 40, 30, &why);
	})) << why;
	EXPECT_EQ(fSurface->ScreenOrigin(), BPoint(100, 120));
	EXPECT_EQ(fProbe.Property(id, "_NET_WM_NAME"), "Meter t\xc3\xa9st");
	XClassHint hint;
	ASSERT_TRUE(XGetClassHint(fProbe.Connection(), id, &hint));
	EXPECT_STREQ(hint.res_class, "QMTest");
	XFree(hint.res_name);
	XFree(hint.res_class);

	// Mapping exposed it all; a part covered and uncovered comes back as
	// that part, in window coordinates, and on screen at once.
	BMessage redraw;
	EXPECT_TRUE(fLog->WaitFor(kMsgRedraw, &redraw));
	fLog->Clear();
	fProbe.Cover(110, 125, 10, 8);
	ASSERT_TRUE(fLog->WaitFor(kMsgRedraw, &redraw));
	BRect frame;
	ASSERT_EQ(redraw.FindRect("frame", &frame), B_OK);
	EXPECT_EQ(frame, BRect(10, 5, 19, 12));
	EXPECT_TRUE(WaitUntil([&] {
		return fProbe.ShowsPattern(100, 120, 40, 30, &why);
	})) << why;

	// A later present of a part changes only that part.
	auto black = std::make_unique<BBitmap>(BRect(0, 0, 39, 29), B_RGB32);
	fSurface->Present(PixelsOf(*black), BRect(0, 0, 0, 0));
	EXPECT_TRUE(WaitUntil([&] { return fProbe.PixelAt(100, 120) == 0; }));
	EXPECT_EQ(fProbe.PixelAt(101, 120), PatternPixel(1, 0));

	// An area reaching past the bitmap takes what the bitmap has; areas
	// that make no sense take nothing.
	fSurface->Present(PixelsOf(*black), BRect(-1e30f, NAN, 1e30f, 5));
	fSurface->Present(PixelsOf(*black), BRect(1e9f, 1e9f, -1e9f, -1e9f));
	fSurface->Present(PixelsOf(*black), BRect(36, 26, 1000, 1000));
	EXPECT_TRUE(WaitUntil([&] { return fProbe.PixelAt(139, 149) == 0; }));
	EXPECT_EQ(fProbe.PixelAt(136, 146), 0u);
	EXPECT_EQ(fProbe.PixelAt(135, 146), PatternPixel(35, 26));
	EXPECT_EQ(fProbe.PixelAt(136, 145), PatternPixel(36, 25));
	EXPECT_EQ(fProbe.PixelAt(100, 121), PatternPixel(0, 1));
}


TEST_F(X11WindowTest, PointerEventsCarryWindowPointsAndButtons)
{
	Open(SurfaceKind::Normal, BRect(200, 100, 259, 149));
	fLog->Clear();

	Run({ "xdotool", "mousemove", "210", "107", "click", "1" });
	BMessage down;
	ASSERT_TRUE(fLog->WaitFor(B_MOUSE_DOWN, &down));
	EXPECT_EQ(down.what, (uint32)B_MOUSE_DOWN);
	BPoint where;
	ASSERT_EQ(down.FindPoint("where", &where), B_OK);
	EXPECT_EQ(where, BPoint(10, 7));
	EXPECT_EQ(down.GetInt32("buttons", -1), B_PRIMARY_MOUSE_BUTTON);
	EXPECT_EQ(down.GetInt32("clicks", -1), 1);
	EXPECT_TRUE(down.HasData("when", B_INT64_TYPE));
	EXPECT_TRUE(down.HasData("modifiers", B_INT32_TYPE));
	BMessage up;
	ASSERT_TRUE(fLog->WaitFor(B_MOUSE_UP, &up));
	EXPECT_EQ(up.GetInt32("buttons", -1), 0);

	// The right button is the secondary one; the middle one the tertiary.
	fLog->Clear();
	Run({ "xdotool", "mousemove", "250", "140", "click", "3" });
	ASSERT_TRUE(fLog->WaitFor(B_MOUSE_DOWN, &down));
	down.FindPoint("where", &where);
	EXPECT_EQ(where, BPoint(50, 40));
	EXPECT_EQ(down.GetInt32("buttons", -1), B_SECONDARY_MOUSE_BUTTON);
	fLog->Clear();
	Run({ "xdotool", "click", "2" });
	ASSERT_TRUE(fLog->WaitFor(B_MOUSE_DOWN, &down));
	EXPECT_EQ(down.GetInt32("buttons", -1), B_TERTIARY_MOUSE_BUTTON);

	// Held buttons add up; a release reports those still held.
	fLog->Clear();
	Run({ "xdotool", "mousedown", "1", "mousedown", "3", "mouseup", "1",
		"mouseup", "3" });
	ASSERT_TRUE(fLog->WaitFor(B_MOUSE_DOWN, &down, [](const BMessage& m) {
		return m.GetInt32("buttons", 0)
			== (B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON);
	}));
	ASSERT_TRUE(fLog->WaitFor(B_MOUSE_UP, &up, [](const BMessage& m) {
		return m.GetInt32("buttons", -1) == B_SECONDARY_MOUSE_BUTTON;
	}));

	// Two quick presses in one place are a double click.
	fLog->Clear();
	Run({ "xdotool", "click", "--repeat", "2", "--delay", "60", "1" });
	EXPECT_TRUE(fLog->WaitFor(B_MOUSE_DOWN, nullptr,
		[](const BMessage& m) { return m.GetInt32("clicks", 0) == 2; }));

	// Moves report where the pointer is.
	fLog->Clear();
	Run({ "xdotool", "mousemove", "230", "120" });
	EXPECT_TRUE(fLog->WaitFor(B_MOUSE_MOVED, nullptr, [](const BMessage& m) {
		BPoint point;
		return m.FindPoint("where", &point) == B_OK && point == BPoint(30, 20)
			&& m.GetInt32("buttons", -1) == 0;
	}));
	BPoint pointer;
	uint32 buttons = 99;
	fDisplay->GetPointer(&pointer, &buttons);
	EXPECT_EQ(pointer, BPoint(230, 120));
	EXPECT_EQ(buttons, 0u);
}


TEST_F(X11WindowTest, KeysCarryTheirBytes)
{
	Open(SurfaceKind::Normal, BRect(300, 300, 339, 329));
	fSurface->Activate();
	BMessage activated;
	ASSERT_TRUE(fLog->WaitFor(B_WINDOW_ACTIVATED, &activated));
	bool active = false;
	activated.FindBool("active", &active);
	EXPECT_TRUE(active);
	fLog->Clear();

	Run({ "xdotool", "key", "a", "shift+b", "Return", "Escape", "Left",
		"ctrl+c" });
	struct Expected {
		std::string bytes;
		int32 modifiers;
		int32 rawChar;
	};
	const Expected expected[] = {
		{ "a", 0, 'a' },
		{ "B", B_SHIFT_KEY, 'b' },
		{ "\n", 0, '\n' },
		{ "\x1b", 0, 0x1b },
		{ std::string(1, (char)B_LEFT_ARROW), 0, B_LEFT_ARROW },
		{ "c", B_CONTROL_KEY, 'c' },
	};
	ASSERT_TRUE(fLog->WaitFor(B_KEY_DOWN, nullptr, [](const BMessage& m) {
		return std::string(m.GetString("bytes", "")) == "c";
	}));
	std::vector<BMessage> downs = fLog->Messages(B_KEY_DOWN);
	ASSERT_EQ(downs.size(), std::size(expected));
	for (size_t i = 0; i < downs.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(std::string(downs[i].GetString("bytes", "")),
			expected[i].bytes);
		EXPECT_EQ(downs[i].GetInt32("modifiers", -1), expected[i].modifiers);
		EXPECT_EQ(downs[i].GetInt32("raw_char", -1), expected[i].rawChar);
		EXPECT_TRUE(downs[i].HasData("key", B_INT32_TYPE));
	}
	// Every key that went down came up; Shift and Control alone type
	// nothing, so they are unmapped keys.
	EXPECT_TRUE(fLog->WaitFor(B_KEY_UP, nullptr, [](const BMessage& m) {
		return std::string(m.GetString("bytes", "")) == "c";
	}));
	EXPECT_EQ(fLog->Messages(B_KEY_UP).size(), std::size(expected));
	EXPECT_FALSE(fLog->Messages(B_UNMAPPED_KEY_DOWN).empty());
}


TEST_F(X11WindowTest, WindowManagerCloseMoveAndResize)
{
	Window id = Open(SurfaceKind::Normal, BRect(50, 60, 89, 89));
	fLog->Clear();

	fProbe.SendDeleteWindow(id);
	EXPECT_TRUE(fLog->WaitFor(B_QUIT_REQUESTED));

	// What the window asked for itself is not reported back...
	fSurface->SetFrame(BRect(70, 80, 119, 99));
	EXPECT_EQ(fSurface->ScreenOrigin(), BPoint(70, 80));
	int x, y, width, height;
	EXPECT_TRUE(WaitUntil([&] {
		return fProbe.Geometry(id, &x, &y, &width, &height) && x == 70
			&& y == 80 && width == 50 && height == 20;
	}));
	// (two round trips: the first brings the server's notices in, the
	// second waits until they have been handled)
	fDisplay->Sync();
	fDisplay->Sync();
	EXPECT_TRUE(fLog->Messages(B_WINDOW_RESIZED).empty());
	EXPECT_TRUE(fLog->Messages(B_WINDOW_MOVED).empty());

	// ...what someone else did is.
	XMoveResizeWindow(fProbe.Connection(), id, 200, 210, 64, 48);
	XFlush(fProbe.Connection());
	BMessage resized;
	ASSERT_TRUE(fLog->WaitFor(B_WINDOW_RESIZED, &resized));
	float newWidth = 0;
	float newHeight = 0;
	resized.FindFloat("width", &newWidth);
	resized.FindFloat("height", &newHeight);
	EXPECT_EQ(newWidth, 63);
	EXPECT_EQ(newHeight, 47);
	BMessage moved;
	ASSERT_TRUE(fLog->WaitFor(B_WINDOW_MOVED, &moved));
	BPoint where;
	moved.FindPoint("where", &where);
	EXPECT_EQ(where, BPoint(200, 210));
	EXPECT_EQ(fSurface->ScreenOrigin(), BPoint(200, 210));

	// The surface took the new size: a present of all of it shows.
	auto bitmap = PatternBitmap(BRect(0, 0, 63, 47));
	fSurface->Present(PixelsOf(*bitmap), bitmap->Bounds());
	std::string why;
	EXPECT_TRUE(WaitUntil([&] {
		return fProbe.ShowsPattern(200, 210, 64, 48, &why);
	})) << why;
}


TEST_F(X11WindowTest, FixedSizeWhenNotResizable)
{
	SurfaceOptions options;
	options.kind = SurfaceKind::Normal;
	options.frame = BRect(10, 10, 49, 29);
	options.resizable = false;
	fSurface = fDisplay->CreateSurface(options, BMessenger(fLog.get()));
	fDisplay->Sync();
	Window id = static_cast<X11Surface*>(fSurface.get())->XWindow();
	XSizeHints hints = fProbe.NormalHints(id);
	ASSERT_TRUE(hints.flags & PMinSize);
	ASSERT_TRUE(hints.flags & PMaxSize);
	EXPECT_EQ(hints.min_width, 40);
	EXPECT_EQ(hints.max_width, 40);
	EXPECT_EQ(hints.min_height, 20);
	EXPECT_EQ(hints.max_height, 20);
}


TEST_F(X11WindowTest, PopupStaysOnScreenAndTakesThePointer)
{
	// Asked to hang off the bottom right corner of the 1024x768 screen.
	SurfaceOptions options;
	options.kind = SurfaceKind::Popup;
	options.frame = BRect(1000, 750, 1059, 789);
	fSurface = fDisplay->CreateSurface(options, BMessenger(fLog.get()));
	EXPECT_EQ(fSurface->ScreenOrigin(), BPoint(964, 728));
	BMessage moved;
	ASSERT_TRUE(fLog->WaitFor(B_WINDOW_MOVED, &moved));
	BPoint where;
	moved.FindPoint("where", &where);
	EXPECT_EQ(where, BPoint(964, 728));

	auto bitmap = PatternBitmap(BRect(0, 0, 59, 39));
	fSurface->Present(PixelsOf(*bitmap), bitmap->Bounds());
	fSurface->Show();
	fDisplay->Sync();
	Window id = static_cast<X11Surface*>(fSurface.get())->XWindow();
	ASSERT_TRUE(WaitUntil([&] { return fProbe.IsShowing(id); }));
	std::string why;
	EXPECT_TRUE(WaitUntil([&] {
		return fProbe.ShowsPattern(964, 728, 60, 40, &why);
	})) << why;

	// A press far outside still comes to the popup, outside its bounds,
	// and Escape comes without the popup having the focus.
	fLog->Clear();
	Run({ "xdotool", "mousemove", "100", "100", "click", "1", "key",
		"Escape" });
	BMessage down;
	ASSERT_TRUE(fLog->WaitFor(B_MOUSE_DOWN, &down));
	down.FindPoint("where", &where);
	EXPECT_EQ(where, BPoint(100 - 964, 100 - 728));
	EXPECT_TRUE(fLog->WaitFor(B_KEY_DOWN, nullptr, [](const BMessage& m) {
		return std::string(m.GetString("bytes", "")) == "\x1b";
	}));

	// Hidden, it lets go of the pointer.
	fSurface->Hide();
	fDisplay->Sync();
	EXPECT_TRUE(WaitUntil([&] {
		bool free = XGrabPointer(fProbe.Connection(), fProbe.Root(), False,
						ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
						None, CurrentTime)
			== GrabSuccess;
		if (free)
			XUngrabPointer(fProbe.Connection(), CurrentTime);
		return free;
	}));
}


// The tip of the area under a resting pointer shows, drawn whole at each
// size as its text changes, and goes where the pointer rests on no tip and
// when a menu opens.
TEST_F(X11WindowTest, ShowsTheTipUnderARestingPointerAndFollowsItsText)
{
	auto areas = std::make_shared<ToolTipAreas>();
	int view = 0;
	areas->Set(&view, BRect(0, 0, 39, 39), 1, "Short");
	Open(SurfaceKind::Normal, BRect(100, 100, 199, 199), areas);
	Run({ "xdotool", "mousemove", "120", "120" });
	Window tip = None;
	ASSERT_TRUE(WaitUntil([&] {
		tip = MeterScreen::ShownToolTip(fProbe);
		return tip != None;
	}));
	std::string why;
	EXPECT_TRUE(WaitUntil([&] {
		return MeterScreen::TipShowsItsText(fProbe, tip, &why);
	})) << why;
	EXPECT_EQ(fProbe.Name(tip), "Short");

	// Wider and taller, then narrower again.
	for (const char* text :
		{ "A longer text than before\non two lines", "Short again" }) {
		areas->Set(&view, BRect(0, 0, 39, 39), 1, text);
		EXPECT_TRUE(WaitUntil([&] {
			return fProbe.Name(tip) == text
				&& MeterScreen::TipShowsItsText(fProbe, tip, &why);
		})) << text
			<< ": " << why;
	}

	Run({ "xdotool", "mousemove", "170", "170" });
	EXPECT_TRUE(WaitUntil([&] { return !fProbe.IsShowing(tip); }));

	Run({ "xdotool", "mousemove", "110", "110" });
	ASSERT_TRUE(WaitUntil([&] { return fProbe.IsShowing(tip); }));
	SurfaceOptions menu;
	menu.kind = SurfaceKind::Popup;
	menu.frame = BRect(300, 300, 339, 339);
	std::unique_ptr<Surface> popup = fDisplay->CreateSurface(menu,
		BMessenger(fLog.get()));
	popup->Show();
	EXPECT_TRUE(WaitUntil([&] { return !fProbe.IsShowing(tip); }));
	popup.reset();
}


TEST_F(X11WindowTest, EventsForAGoneTargetAreDropped)
{
	Open(SurfaceKind::Normal, BRect(400, 400, 439, 439));
	// The window's looper goes first, then its surface: neither the clicks
	// in between nor the surface's end may touch the looper.
	fLog.reset();
	Run({ "xdotool", "mousemove", "410", "410", "click", "1" });
	fDisplay->Sync();
	fDisplay->Sync();
	fSurface.reset();
	Run({ "xdotool", "click", "1" });
	EXPECT_TRUE(fDisplay->Sync());
	EXPECT_EQ(fDisplay->ScreenFrame(), BRect(0, 0, 1023, 767));
}


namespace {

// Exits 0 when the process's display, chosen under these settings, is
// headless (NULL: unset).
void
ExitHeadless(const char* display, const char* forced)
{
	if (display != nullptr)
		setenv("DISPLAY", display, 1);
	else
		unsetenv("DISPLAY");
	if (forced != nullptr)
		setenv("QM_DISPLAY", forced, 1);
	else
		unsetenv("QM_DISPLAY");
	exit(BPrivate::Display::Default().IsHeadless() ? 0 : 1);
}

} // namespace


TEST(X11DefaultDisplay, FollowsTheEnvironment)
{
	// Default() is chosen once per process: each case runs in a child.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	std::string server = getenv("DISPLAY");
	EXPECT_EXIT(ExitHeadless(server.c_str(), nullptr),
		testing::ExitedWithCode(1), "");
	EXPECT_EXIT(ExitHeadless(server.c_str(), "headless"),
		testing::ExitedWithCode(0), "");
	EXPECT_EXIT(ExitHeadless(nullptr, nullptr), testing::ExitedWithCode(0), "");
	// A server that does not answer is said so, once, and then ignored.
	EXPECT_EXIT(ExitHeadless(":54321", nullptr), testing::ExitedWithCode(0),
		"^display: cannot connect to the X server \":54321\"; running "
		"without a display\n$");
}


namespace {

// A view that paints itself one colour and tells where it was pressed.
class PressView : public BView {
public:
	explicit PressView(BRect frame) :
		BView(frame, "press", B_FOLLOW_ALL, B_WILL_DRAW)
	{
	}

	void Draw(BRect) override
	{
		SetHighColor(200, 30, 60);
		FillRect(Bounds());
	}

	void MouseDown(BPoint where) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fPresses.push_back(where);
		fPressed.notify_all();
	}

	bool WaitForPress(BPoint* where)
	{
		std::unique_lock<std::mutex> lock(fLock);
		if (!fPressed.wait_for(lock, kWatchdog,
				[&] { return !fPresses.empty(); }))
			return false;
		*where = fPresses.front();
		return true;
	}

private:
	std::mutex fLock;
	std::condition_variable fPressed;
	std::vector<BPoint> fPresses;
};

} // namespace


TEST(X11RealWindow, ShowsItsViewsAndRoutesClicksToThem)
{
	if (!HaveProgram("xdotool"))
		GTEST_SKIP() << "xdotool is not installed";
	setenv("QM_DISPLAY", "", 1);
	ASSERT_FALSE(BPrivate::Display::Default().IsHeadless());

	XProbe probe;
	BWindow* window = new BWindow(BRect(500, 200, 559, 239), "Real window",
		B_TITLED_WINDOW, 0);
	PressView* view = new PressView(BRect(10, 5, 49, 34));
	window->AddChild(view);
	window->Show();

	EXPECT_TRUE(WaitUntil([&] {
		return probe.PixelAt(510, 205) == 0xc81e3c
			&& probe.PixelAt(549, 234) == 0xc81e3c;
	})) << std::hex
		<< probe.PixelAt(510, 205);
	ASSERT_EQ(
		RunProgram({ "xdotool", "mousemove", "530", "220", "click", "1" }), 0);
	BPoint where;
	ASSERT_TRUE(view->WaitForPress(&where));
	EXPECT_EQ(where, BPoint(20, 15));

	if (window->Lock())
		window->Quit();
}


namespace {

// A view that paints itself in the next of four colours at each tick.
class TickView : public BView {
public:
	enum { kTick = 'tick' };

	explicit TickView(BRect frame) :
		BView(frame, "tick", B_FOLLOW_ALL, B_WILL_DRAW)
	{
	}

	static uint32 Colour(int64 ticks)
	{
		static const uint32 kColours[] = { 0x10a040, 0xe0c020, 0x3050f0,
			0xf03090 };
		return kColours[ticks % 4];
	}

	void Draw(BRect) override
	{
		uint32 colour = Colour(fTicks.load());
		SetHighColor((colour >> 16) & 0xff, (colour >> 8) & 0xff,
			colour & 0xff);
		FillRect(Bounds());
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != kTick) {
			BView::MessageReceived(message);
			return;
		}
		fTicks++;
		Invalidate();
	}

	int64 Ticks() const { return fTicks.load(); }

private:
	std::atomic<int64> fTicks{ 0 };
};

} // namespace


TEST(X11RealWindow, ATickPaintsAndPresentsInTheWindowsThreadAlone)
{
	setenv("QM_DISPLAY", "", 1);
	ASSERT_FALSE(BPrivate::Display::Default().IsHeadless());

	// Away from where the pointer was left, so that no crossing comes.
	XProbe probe;
	BWindow* window = new BWindow(BRect(60, 560, 99, 589), "Ticking window",
		B_TITLED_WINDOW, 0);
	TickView* view = new TickView(window->Bounds());
	window->AddChild(view);
	window->Show();
	ASSERT_TRUE(WaitUntil([&] {
		return probe.PixelAt(70, 570) == TickView::Colour(view->Ticks());
	}));

	BMessage tick(TickView::kTick);
	auto runner = std::make_unique<BMessageRunner>(BMessenger(view), &tick,
		20000);
	ASSERT_EQ(B_OK, runner->InitCheck());

	// Over ten ticks, the window's thread wakes once for each and no other
	// thread of the platform wakes at all: not the display's, which the
	// window does not need to send its pixels. An event from elsewhere
	// may wake the display thread now and then, so a few tries are
	// allowed; a display woken by every tick fails them all.
	thread_id self = window->Thread();
	bool quiet = false;
	std::string woken;
	for (int attempt = 0; attempt < 3 && !quiet; attempt++) {
		std::map<thread_id, int64> before = BPrivate::ThreadWakeCounts();
		int64 ticksBefore = view->Ticks();
		ASSERT_TRUE(
			WaitUntil([&] { return view->Ticks() >= ticksBefore + 10; }));
		std::map<thread_id, int64> after = BPrivate::ThreadWakeCounts();
		int64 ticks = view->Ticks() - ticksBefore;

		quiet = true;
		woken.clear();
		for (const auto& [thread, wakes] : after) {
			int64 count = wakes - before[thread];
			bool fine = thread == self ? count <= ticks + 1 : count == 0;
			if (!fine) {
				quiet = false;
				woken += "thread " + std::to_string(thread) + " woke "
					+ std::to_string(count) + " times in "
					+ std::to_string(ticks) + " ticks; ";
			}
		}
	}
	EXPECT_TRUE(quiet) << woken;

	// What the last tick painted is on the screen.
	runner.reset();
	EXPECT_TRUE(WaitUntil([&] {
		return probe.PixelAt(70, 570) == TickView::Colour(view->Ticks())
			&& probe.PixelAt(99, 589) == TickView::Colour(view->Ticks());
	})) << std::hex
		<< probe.PixelAt(70, 570);

	if (window->Lock())
		window->Quit();
}


namespace {

bool
FontEngineMapped()
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while (std::getline(maps, line)) {
		if (line.find("libfreetype") != std::string::npos
			|| line.find("libbe_fonts.so") != std::string::npos)
			return true;
	}
	return false;
}

} // namespace


// A window that draws text loads the font engine; once the last window
// shown has gone, the engine is unmapped, and the next window draws its
// text again.
TEST(X11RealWindow, TheLastWindowGoneUnloadsTheFontEngine)
{
	setenv("QM_DISPLAY", "", 1);
	ASSERT_FALSE(BPrivate::Display::Default().IsHeadless());

	XProbe probe;
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		BWindow* window = new BWindow(BRect(300, 200, 419, 239),
			"Window with text", B_TITLED_WINDOW, 0);
		window->AddChild(new BButton(BRect(5, 5, 114, 34), "button",
			"Preferences", nullptr));
		window->Show();
		EXPECT_TRUE(WaitUntil([&] { return FontEngineMapped(); }))
			<< "the label drew no text";
		// Dark ink of the label somewhere on the button.
		EXPECT_TRUE(WaitUntil([&] {
			for (int x = 310; x < 410; x++) {
				uint32 pixel = probe.PixelAt(x, 219);
				if (((pixel >> 16) & 0xff) < 0x60
					&& ((pixel >> 8) & 0xff) < 0x60 && (pixel & 0xff) < 0x60)
					return true;
			}
			return false;
		})) << "no text on the button";
		if (window->Lock())
			window->Quit();
		EXPECT_TRUE(WaitUntil([&] { return !FontEngineMapped(); }))
			<< "the font engine stayed loaded after the window went";
	}
}
