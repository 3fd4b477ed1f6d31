// The display of a process that talks to an X server.
//
// One thread of the display's own reads the connection and makes every
// Xlib call but one. It runs an EventLoop that watches the connection:
// other threads post it work and wake it, so it sleeps until an event or
// work arrives and never polls on a timer.
//
// Each surface is an X11Window of its kind (X11DecoratedWindow, X11Popup,
// X11TrayIcon), shared between its X11Surface handle (in the window's
// threads) and the display thread. What a window asks of its surface is
// posted to the display thread, except Present: the window's thread copies
// the pixels into the surface's own buffer and sends them itself with
// XPutImage and a flush (Xlib is made thread-safe before the connection
// opens), so a window that draws wakes no other thread and never waits for
// the server.
//
// Events become messages sent through each surface's messenger from the
// display thread, with a short timeout: a window whose queue stays full
// loses input rather than stalling every other window.
//
// Surfaces must be gone before their display is deleted (the process's
// Default() display never is).
//
// The display's scale (DisplayScale.h) comes from the server's resources
// (Xft.dpi) and the environment when it connects; the monitors (RandR) are
// read then and again whenever the server says they changed. Everything
// the display answers about places is in platform units, the X windows
// are in device pixels.
//
// X errors are expected now and then (a request about a window that an
// embedder destroyed just before) and never fatal; QM_X11_DEBUG=1 in the
// environment prints them.
//
// Losing the server is not fatal either. Xlib cannot be used at all once
// it has seen the connection break (a second request may crash it, and a
// thread that waits on its lock then waits for ever), so every Xlib call
// on the connection is made with ConnectionLock() held, and none after
// IsLost(): the display thread holds the lock whenever it is not asleep
// in poll, a window thread while it presents. When the server goes, the
// display thread ends its loop and calls the `lost` function it was opened
// with; the display then answers from what it knew, takes no more work,
// and makes no request on the connection again (deleting it closes it).
#ifndef _X11_DISPLAY_H
#define _X11_DISPLAY_H

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <X11/Xlib.h>

#include "Display.h"
#include "X11Atoms.h"
#include "X11Input.h"

namespace BPrivate {

class EventLoop;

class X11Monitors;
class X11PopupGrab;
class X11ToolTip;
class X11Tray;
class X11Window;

class X11Display : public Display {
public:
	// Connects to the server `name` names (NULL: $DISPLAY) and starts the
	// display thread. Null, with the reason in *error, when the server does
	// not answer or offers no 24-bit TrueColor visual with 32-bit pixels
	// (the one layout B_RGB32 bits can be sent in as they are). `lost`
	// runs once, on the display thread as it ends, if the server goes away.
	static std::unique_ptr<X11Display> Open(const char* name,
		std::string* error, std::function<void(X11Display&)> lost = nullptr);
	~X11Display() override;

	bool IsHeadless() const override;
	std::unique_ptr<Surface> CreateSurface(const SurfaceOptions& options,
		BMessenger events) override;
	BRect ScreenFrame() const override;
	std::vector<BRect> Monitors() const override;
	// Asks the server (a round trip, on the display thread).
	void GetPointer(BPoint* where, uint32* buttons) const override;
	int32 Scale() const override { return fScale; }
	// The root window's size in device pixels.
	BRect RootFrame() const;

	// For the process's own display: its thread ends when the process
	// exits, before the statics that delivering events relies on are torn
	// down. Surfaces then take no more requests but pixels, which windows
	// still exiting put on the open connection. The process's display
	// that asked last is the one stopped.
	void StopAtExit();

	// Any thread: whether the server has gone; from then on the connection
	// is never used again.
	bool IsLost() const { return fLost.load(std::memory_order_acquire); }
	// Any thread: whether it is the display thread, which holds
	// ConnectionLock() whenever it runs anything but poll.
	bool IsDisplayThread() const
	{
		return std::this_thread::get_id() == fThread.get_id();
	}
	// Any thread: whether the display thread has done all it ever will
	// (its `lost` function included), so that it can be joined from
	// anywhere.
	bool Ended() const { return fEnded.load(std::memory_order_acquire); }
	// Held around every Xlib call on the connection (see above); a thread
	// that takes it checks IsLost() before it calls Xlib. Never taken by
	// work on the display thread, which holds it already.
	std::mutex& ConnectionLock() const { return fConnectionLock; }

	// Any thread: runs work on the display thread, in the order posted.
	void Post(std::function<void()> work) const;
	// Any thread: the display thread looks at the connection again, for
	// events that another thread's flush read from it.
	void Wake() const;
	// Any thread but the display's: waits until everything posted so far
	// has been done and the server has handled it. False on time-out.
	bool Sync(bigtime_t timeout = 5000000) const;

	// Display thread only: what windows are made of.
	::Display* Connection() const { return fConnection; }
	int ScreenNumber() const { return fScreen; }
	Window Root() const { return fRoot; }
	Visual* WindowVisual() const { return fVisual; }
	int Depth() const { return fDepth; }
	Colormap WindowColormap() const { return fColormap; }
	GC PixelsGC() const { return fGC; }
	const X11Atoms& Atoms() const { return fAtoms; }
	X11Tray& Tray() { return *fTray; }
	X11PopupGrab& PopupGrab() { return *fPopupGrab; }
	X11ToolTip& ToolTip() { return *fToolTip; }
	X11ClickCounter& Clicks() { return fClicks; }
	// The X pixel value of a colour in the windows' visual.
	unsigned long PixelFor(SurfaceColor color) const;

	// Display thread only: events for an X window go to its X11Window.
	void Register(Window id, const std::shared_ptr<X11Window>& window);
	void Unregister(Window id);

private:
	X11Display(::Display* connection, Visual* visual, int depth, int32 scale);

	// Any thread: Post with a reply (EventLoop::Call). Nothing runs on a
	// display whose server has gone: the future then says at once that
	// the work never ran. Never waited on in the display thread.
	template<typename Work>
	std::future<std::invoke_result_t<Work>> Call(Work work) const;

	// Display thread only: reads the monitors again; the first time, loads
	// what reads them.
	void UpdateMonitors() const;
	void LoadMonitors() const;

	// Called by Xlib, in whichever thread's call found the connection
	// broken, instead of ending the process.
	static void ConnectionBroke(::Display* connection, void* display);

	void Run();
	void Stop();
	// Before each sleep: false when events are left to read.
	bool ReadEvents();
	void DispatchEvent(XEvent& event);

	::Display* fConnection;
	int fScreen;
	Window fRoot;
	Visual* fVisual;
	int fDepth;
	Colormap fColormap;
	bool fOwnColormap;
	GC fGC;
	X11Atoms fAtoms;
	const int32 fScale;

	// Device pixels.
	mutable std::mutex fScreenLock;
	BRect fScreenFrame;
	mutable std::vector<BRect> fMonitors;
	// Whether the display thread has tried to load the monitors' reader.
	mutable std::atomic<bool> fMonitorsLoaded;

	// Work handed over from other threads, the connection watched.
	std::unique_ptr<EventLoop> fLoop;

	// Display thread only.
	std::unordered_map<Window, std::shared_ptr<X11Window>> fWindows;
	std::unique_ptr<X11PopupGrab> fPopupGrab;
	mutable std::unique_ptr<X11Monitors> fMonitorReader;
	std::unique_ptr<X11Tray> fTray;
	std::unique_ptr<X11ToolTip> fToolTip;
	X11ClickCounter fClicks;
	std::atomic<bool> fStopped;
	std::atomic<bool> fLost;
	std::atomic<bool> fEnded;
	mutable std::mutex fConnectionLock;
	std::function<void(X11Display&)> fLostHandler;

	std::thread fThread;
};

} // namespace BPrivate

#endif // _X11_DISPLAY_H
