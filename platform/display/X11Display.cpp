#include "X11Display.h"

#include "EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <poll.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include "DisplayScale.h"
#include "ThreadWakes.h"
#include "X11Breaks.h"
#include "X11DecoratedWindow.h"
#include "X11Monitors.h"
#include "X11Popup.h"
#include "X11PopupGrab.h"
#include "X11Surface.h"
#include "X11ToolTip.h"
#include "X11Tray.h"
#include "X11TrayIcon.h"

namespace BPrivate {

namespace {

// How long a window thread waits for an answer from the display thread
// before it makes do without one.
constexpr auto kAnswerTimeout = std::chrono::seconds(2);

bool sDebugErrors = false;

// The display that StopAtExit() was called for last.
std::atomic<X11Display*> sStopAtExit{ nullptr };
std::once_flag sStopAtExitOnce;


// Errors come for windows that others destroyed before our request got
// there (an embedder, a tray that ended): expected, and never fatal.
int
IgnoreError(::Display* display, XErrorEvent* error)
{
	if (sDebugErrors) {
		char text[128];
		XGetErrorText(display, error->error_code, text, sizeof(text));
		fprintf(stderr, "x11: %s (request %d, resource 0x%lx)\n", text,
			error->request_code, error->resourceid);
	}
	return 0;
}


// A visual that takes B_RGB32 bits as they are: 24 bits of red, green and
// blue in the usual places, sent as 32-bit pixels.
bool
FindVisual(::Display* display, int screen, Visual** visual)
{
	int count = 0;
	XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
	bool thirtyTwo = false;
	for (int i = 0; i < count; i++) {
		if (formats[i].depth == 24 && formats[i].bits_per_pixel == 32)
			thirtyTwo = true;
	}
	if (formats != nullptr)
		XFree(formats);
	if (!thirtyTwo)
		return false;

	auto fits = [](const Visual* candidate) {
		return candidate->c_class == TrueColor
			&& candidate->red_mask == 0xff0000
			&& candidate->green_mask == 0x00ff00
			&& candidate->blue_mask == 0x0000ff;
	};
	// The default visual when it fits, so that the windows share the
	// root's colormap and depth.
	if (DefaultDepth(display, screen) == 24
		&& fits(DefaultVisual(display, screen))) {
		*visual = DefaultVisual(display, screen);
		return true;
	}
	XVisualInfo info;
	if (XMatchVisualInfo(display, screen, 24, TrueColor, &info) == 0
		|| !fits(info.visual))
		return false;
	*visual = info.visual;
	return true;
}

} // namespace


std::unique_ptr<X11Display>
X11Display::Open(const char* name, std::string* error,
	std::function<void(X11Display&)> lost)
{
	// Window threads present on the connection beside the display thread.
	XInitThreads();
	SurviveBrokenConnections();
	sDebugErrors = getenv("QM_X11_DEBUG") != nullptr;

	::Display* connection = XOpenDisplay(name);
	if (connection == nullptr) {
		if (error != nullptr) {
			*error = std::string("cannot connect to the X server \"")
				+ XDisplayName(name) + "\"";
		}
		return nullptr;
	}
	Visual* visual = nullptr;
	if (!FindVisual(connection, DefaultScreen(connection), &visual)) {
		if (error != nullptr)
			*error = "the X server has no 24-bit TrueColor visual";
		XCloseDisplay(connection);
		return nullptr;
	}
	X11Atoms atoms;
	if (!atoms.Intern(connection, DefaultScreen(connection))) {
		if (error != nullptr)
			*error = "the X server does not answer";
		XCloseDisplay(connection);
		return nullptr;
	}

	// The resources as they were when we connected, which is when a
	// desktop has long set them.
	int32 scale = ChooseDisplayScale(XResourceManagerString(connection),
		getenv("GDK_SCALE"), getenv("QM_SCALE"));
	std::unique_ptr<X11Display> display(
		new X11Display(connection, visual, 24, scale));
	display->fAtoms = atoms;
	display->fLostHandler = std::move(lost);
	display->fLoop = EventLoop::Create(error);
	if (display->fLoop == nullptr)
		return nullptr;
	display->fThread = std::thread(&X11Display::Run, display.get());
	return display;
}


X11Display::X11Display(::Display* connection, Visual* visual, int depth,
	int32 scale) :
	fConnection(connection),
	fScreen(DefaultScreen(connection)),
	fRoot(RootWindow(connection, fScreen)),
	fVisual(visual),
	fDepth(depth),
	fColormap(None),
	fOwnColormap(false),
	fGC(nullptr),
	fAtoms(),
	fScale(scale),
	fMonitorsLoaded(false),
	fStopped(false),
	fLost(false),
	fEnded(false)
{
	XSetErrorHandler(IgnoreError);
	XSetIOErrorExitHandler(connection, &X11Display::ConnectionBroke, this);

	if (visual == DefaultVisual(connection, fScreen)) {
		fColormap = DefaultColormap(connection, fScreen);
	} else {
		fColormap = XCreateColormap(connection, fRoot, visual, AllocNone);
		fOwnColormap = true;
	}
	// A GC serves every drawable of its depth; a scratch pixmap of ours
	// gives it that depth even when the root has another.
	Pixmap scratch = XCreatePixmap(connection, fRoot, 1, 1, depth);
	XGCValues values = {};
	values.graphics_exposures = False;
	fGC = XCreateGC(connection, scratch, GCGraphicsExposures, &values);
	XFreePixmap(connection, scratch);

	fScreenFrame = BRect(0, 0, DisplayWidth(connection, fScreen) - 1,
		DisplayHeight(connection, fScreen) - 1);

	// The root tells of new trays (MANAGER) and of its own new size.
	XSelectInput(connection, fRoot, StructureNotifyMask);
	// Held keys repeat as presses only, not as release-press pairs.
	Bool supported;
	XkbSetDetectableAutoRepeat(connection, True, &supported);

	fPopupGrab = std::make_unique<X11PopupGrab>(connection);
	fTray = std::make_unique<X11Tray>(*this);
	fToolTip = std::make_unique<X11ToolTip>(*this);
}


X11Display::~X11Display()
{
	X11Display* self = this;
	sStopAtExit.compare_exchange_strong(self, nullptr);
	Stop();
	// The display thread has ended: the connection is this thread's now.
	fTray.reset();
	fWindows.clear();
	// Last: what goes before may still tell it of windows that go.
	fToolTip.reset();
	fLoop.reset();
	// A broken connection takes no requests, but closing it still frees
	// what Xlib holds of it. The GC is Xlib's memory only, once there is
	// no server to free it on.
	if (IsLost()) {
		if (fGC != nullptr)
			XFree(fGC);
	} else {
		if (fGC != nullptr)
			XFreeGC(fConnection, fGC);
		if (fOwnColormap)
			XFreeColormap(fConnection, fColormap);
	}
	XCloseDisplay(fConnection);
}


void
X11Display::StopAtExit()
{
	sStopAtExit = this;
	// Once for the process, however many servers it meets.
	std::call_once(sStopAtExitOnce, [] {
		atexit([] {
			if (X11Display* display = sStopAtExit.load())
				display->Stop();
		});
	});
}


void
X11Display::Stop()
{
	if (fStopped.exchange(true) || !fThread.joinable())
		return;
	if (std::this_thread::get_id() == fThread.get_id()) {
		// The process is exiting from the display thread itself (the
		// server went away): that thread does not come back to its loop.
		fThread.detach();
		return;
	}
	fLoop->Quit();
	fThread.join();
}


bool
X11Display::IsHeadless() const
{
	return false;
}


std::unique_ptr<Surface>
X11Display::CreateSurface(const SurfaceOptions& options, BMessenger events)
{
	std::shared_ptr<X11Window> window;
	switch (options.kind) {
		case SurfaceKind::Normal:
			window = std::make_shared<X11DecoratedWindow>(*this, options,
				events);
			break;
		case SurfaceKind::Popup:
			window = std::make_shared<X11Popup>(*this, options, events);
			break;
		case SurfaceKind::TrayIcon:
			window = std::make_shared<X11TrayIcon>(*this, options, events);
			break;
	}
	if (!window)
		return nullptr;
	return std::make_unique<X11Surface>(*this, std::move(window));
}


namespace {

// Device pixels to the units that they show: those wholly inside.
BRect
InUnits(BRect pixels, int32 scale)
{
	if (scale <= 1)
		return pixels;
	float left = std::ceil(pixels.left / scale);
	float top = std::ceil(pixels.top / scale);
	float right = std::floor((pixels.right + 1) / scale) - 1;
	float bottom = std::floor((pixels.bottom + 1) / scale) - 1;
	return BRect(left, top, std::max(left, right), std::max(top, bottom));
}

} // namespace


BRect
X11Display::ScreenFrame() const
{
	std::lock_guard<std::mutex> lock(fScreenLock);
	return InUnits(fScreenFrame, fScale);
}


BRect
X11Display::RootFrame() const
{
	std::lock_guard<std::mutex> lock(fScreenLock);
	return fScreenFrame;
}


std::vector<BRect>
X11Display::Monitors() const
{
	// Never first loaded on a broken connection.
	if (!fMonitorsLoaded && !IsLost()) {
		if (std::this_thread::get_id() == fThread.get_id()) {
			LoadMonitors();
		} else if (!fStopped && !IsLost()) {
			// What the display thread loaded is read below, under the lock,
			// whether it answered in time or not.
			Call([this] { LoadMonitors(); }).wait_for(kAnswerTimeout);
		}
	}

	std::lock_guard<std::mutex> lock(fScreenLock);
	std::vector<BRect> monitors;
	for (const BRect& monitor : fMonitors)
		monitors.push_back(InUnits(monitor, fScale));
	if (monitors.empty())
		monitors.push_back(InUnits(fScreenFrame, fScale));
	return monitors;
}


void
X11Display::LoadMonitors() const
{
	if (fMonitorsLoaded || IsLost())
		return;
	fMonitorReader = X11Monitors::Open(fConnection, fRoot);
	fMonitorsLoaded = true;
	UpdateMonitors();
}


void
X11Display::UpdateMonitors() const
{
	if (fMonitorReader == nullptr)
		return;
	std::vector<BRect> monitors = fMonitorReader->Read();
	std::lock_guard<std::mutex> lock(fScreenLock);
	fMonitors.swap(monitors);
}


void
X11Display::GetPointer(BPoint* where, uint32* buttons) const
{
	struct Pointer {
		BPoint where;
		uint32 buttons = 0;
	};
	auto query = [this] {
		Pointer pointer;
		Window root;
		Window child;
		int rootX = 0;
		int rootY = 0;
		int x;
		int y;
		unsigned int mask = 0;
		if (XQueryPointer(fConnection, fRoot, &root, &child, &rootX, &rootY, &x,
				&y, &mask)) {
			pointer.where = BPoint(std::floor((float)rootX / fScale),
				std::floor((float)rootY / fScale));
			pointer.buttons = X11ButtonsFromState(mask);
		}
		return pointer;
	};

	Pointer pointer;
	if (IsDisplayThread()) {
		// It holds the connection already: waiting on itself would only
		// time out.
		if (!IsLost())
			pointer = query();
	} else if (!fStopped && !IsLost()) {
		std::future<Pointer> result = Call(query);
		if (result.wait_for(kAnswerTimeout) == std::future_status::ready) {
			try {
				pointer = result.get();
			} catch (const std::future_error&) {
				// The server went before the question was asked.
			}
		}
	}
	if (where != nullptr)
		*where = pointer.where;
	if (buttons != nullptr)
		*buttons = pointer.buttons;
}


void
X11Display::Post(std::function<void()> work) const
{
	// Nothing runs on a display whose server has gone: the work goes now,
	// in this thread, with what it holds (a waiter on it hears so at once).
	if (IsLost())
		return;
	fLoop->Post(std::move(work));
}


template<typename Work>
std::future<std::invoke_result_t<Work>>
X11Display::Call(Work work) const
{
	if (IsLost()) {
		// Destroyed unrun, it tells its waiter at once that it never ran.
		std::packaged_task<std::invoke_result_t<Work>()> dropped(
			std::move(work));
		return dropped.get_future();
	}
	return fLoop->Call(std::move(work));
}


bool
X11Display::Sync(bigtime_t timeout) const
{
	if (fStopped || IsLost())
		return false;
	std::future<void> result = Call([this] { XSync(fConnection, False); });
	if (result.wait_for(std::chrono::microseconds(timeout))
		!= std::future_status::ready)
		return false;
	try {
		result.get();
	} catch (const std::future_error&) {
		// Dropped unrun: the server went, or the loop ended, first.
		return false;
	}
	return !IsLost();
}


unsigned long
X11Display::PixelFor(SurfaceColor color) const
{
	// The visual was chosen for exactly this layout.
	return ((unsigned long)color.red << 16) | ((unsigned long)color.green << 8)
		| color.blue;
}


void
X11Display::Register(Window id, const std::shared_ptr<X11Window>& window)
{
	fWindows[id] = window;
}


void
X11Display::Unregister(Window id)
{
	fWindows.erase(id);
}


// #pragma mark - The display thread


void
X11Display::Wake() const
{
	fLoop->Wake();
}


void
X11Display::ConnectionBroke(::Display* connection, void* data)
{
	X11Display* display = static_cast<X11Display*>(data);
	// No work runs from here on, not even what is queued.
	if (display->fLoop != nullptr)
		display->fLoop->Abandon();
	display->fLost.store(true, std::memory_order_release);
	// No other thread is inside Xlib: they all take ConnectionLock() first.
	ResumeAfterBreak(connection);
	// Found by a window thread's flush, maybe: the display thread is
	// asleep and must come out to end (Abandon woke it).
}


void
X11Display::Run()
{
	EventLoop::Hooks hooks;
	hooks.awakeLock = &fConnectionLock;
	hooks.beforeSleep = [this] { return ReadEvents(); };
	hooks.afterWake = [this] {
		CountWake();
		if (!IsLost())
			fToolTip->CheckTime();
	};
	// Asleep until an event, work or the end of a pointer's rest.
	hooks.deadline = [this] {
		int timeout = fToolTip->PollTimeout();
		return timeout < 0 ? B_INFINITE_TIMEOUT
						   : system_time() + (bigtime_t)timeout * 1000;
	};
	fLoop->SetHooks(std::move(hooks));
	// The events are read by the next turn's ReadEvents.
	fLoop->Watch(ConnectionNumber(fConnection), POLLIN, [](short) {});
	// Before any work that other threads post.
	{
		std::lock_guard<std::mutex> use(fConnectionLock);
		fTray->Start();
	}
	fLoop->Run();

	std::unique_lock<std::mutex> use(fConnectionLock);
	bool lost = IsLost();
	if (!lost)
		XFlush(fConnection);
	use.unlock();
	if (lost && fLostHandler)
		fLostHandler(*this);
	fEnded = true;
}


bool
X11Display::ReadEvents()
{
	// XPending flushes, then reads what the server has sent.
	while (!IsLost() && XPending(fConnection) > 0) {
		XEvent event;
		XNextEvent(fConnection, &event);
		DispatchEvent(event);
	}
	if (IsLost())
		return true;
	XFlush(fConnection);
	// A flush that had to wait for the server may have read events.
	return IsLost() || XEventsQueued(fConnection, QueuedAlready) == 0;
}


void
X11Display::DispatchEvent(XEvent& event)
{
	if (event.type == MappingNotify) {
		// Key symbols are looked up locally: keep the copy of the map
		// current (tools that type change it on the fly).
		XRefreshKeyboardMapping(&event.xmapping);
		return;
	}
	if (event.type == ConfigureNotify && event.xconfigure.window == fRoot) {
		{
			std::lock_guard<std::mutex> lock(fScreenLock);
			fScreenFrame = BRect(0, 0, event.xconfigure.width - 1,
				event.xconfigure.height - 1);
		}
		UpdateMonitors();
		return;
	}
	if (fMonitorReader != nullptr && fMonitorReader->IsChange(event)) {
		UpdateMonitors();
		return;
	}
	if (fTray->HandleEvent(event))
		return;

	auto found = fWindows.find(event.xany.window);
	if (found == fWindows.end())
		return;
	// Held here: handling the event may unregister the window.
	std::shared_ptr<X11Window> window = found->second;
	window->HandleEvent(event);
}

} // namespace BPrivate
