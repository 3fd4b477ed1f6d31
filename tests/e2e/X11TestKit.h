// What the tests against a real X server share. They run under
// with-xserver.sh, which gives each test program a fresh Xvfb in $DISPLAY.
//
// - EventLog: a looper that records every message a surface sends it, and
//   waits for one with a watchdog (fails when it never comes).
// - XProbe: a connection of the test's own, which sees windows and the
//   screen as any other client would.
// - ChildProcess: a program the test starts (a tray host) and stops.
#ifndef X11_TEST_KIT_H
#define X11_TEST_KIT_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <Bitmap.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "Wait.h"

namespace X11TestKit {

// The tests' one budget and poll; WaitUntil is for state that arrives by
// no message (what the server shows, where a tray put a window).
using test::kWatchdog;
using test::WaitUntil;

class EventLog : public BLooper {
public:
	EventLog();

	void DispatchMessage(BMessage* message, BHandler* handler) override;

	// The first message `what` since the last Clear() that `accept` takes,
	// waiting for it up to timeout. False when none came.
	bool WaitFor(uint32 what, BMessage* found = nullptr,
		const std::function<bool(const BMessage&)>& accept = nullptr,
		std::chrono::steady_clock::duration timeout = kWatchdog);
	void Clear();
	std::vector<BMessage> Messages(uint32 what);

private:
	std::mutex fLock;
	std::condition_variable fArrived;
	std::vector<BMessage> fMessages;
};

// Quits a running looper (the looper deletes itself).
struct QuitLooper {
	void operator()(BLooper* looper) const;
};
using EventLogPtr = std::unique_ptr<EventLog, QuitLooper>;
EventLogPtr StartEventLog();

class XProbe {
public:
	XProbe();
	~XProbe();

	::Display* Connection() const { return fConnection; }
	Window Root() const;

	// The screen's pixel as 0xRRGGBB.
	uint32 PixelAt(int x, int y);
	// Whether a w by h block at (x, y) of the screen shows Pattern(), with
	// the first mismatch in *why.
	bool ShowsPattern(int x, int y, int width, int height, std::string* why);

	bool IsShowing(Window window);
	Window Parent(Window window);
	// The window's (0, 0) on the screen, and its size.
	bool Geometry(Window window, int* x, int* y, int* width, int* height);
	Window SelectionOwner(const std::string& selection);
	XSizeHints NormalHints(Window window);
	std::string Property(Window window, const char* name);
	std::vector<long> Cardinals(Window window, const char* name);
	// The child of the root that holds the window, and its WM_NAME.
	Window TopLevel(Window window);
	std::string Name(Window window);

	// What a window manager sends when the user closes a window.
	void SendDeleteWindow(Window window);
	// Covers the area with a window of the probe's own for a moment, so
	// that whatever lies under it is exposed again.
	void Cover(int x, int y, int width, int height);

private:
	::Display* fConnection;
};

class ChildProcess {
public:
	// Starts the program, its output thrown away.
	explicit ChildProcess(const std::vector<std::string>& arguments);
	~ChildProcess();

	bool IsRunning() const { return fPid > 0; }
	void Stop();

private:
	pid_t fPid;
};

// Runs a program to its end; its exit status, or -1.
int RunProgram(const std::vector<std::string>& arguments);
bool HaveProgram(const char* name);

// The test picture: pixel (x, y) is red 40 + 8x, green 30 + 9y, blue 0x90
// (x and y taken modulo 24), so that a shift, a flip or a stretch of it
// shows.
uint32 PatternPixel(int x, int y);
std::unique_ptr<BBitmap> PatternBitmap(BRect bounds);
// A larger picture whose pixel (x, y) is PatternPixel(x - dx, y - dy): a
// window with the pattern where one of its parts lies.
std::unique_ptr<BBitmap> ShiftedPatternBitmap(BRect bounds, int dx, int dy);

} // namespace X11TestKit

#endif // X11_TEST_KIT_H
