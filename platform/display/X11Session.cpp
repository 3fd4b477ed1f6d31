#include "X11Session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <Message.h>

#include "X11Display.h"

namespace BPrivate {

namespace {

// How long telling a window to draw again may wait for room in its queue.
constexpr bigtime_t kRedrawTimeout = 100000;

} // namespace


// The surface goes first, its display after it, since the surface still
// posts to the display as it goes.
struct X11Session::Released {
	std::shared_ptr<X11Display> display;
	std::unique_ptr<Surface> surface;
};


// A surface of the session: the current server's surface while there is
// one, and what it was told while there is none. Its lock guards all of
// it; the session's lock is taken, if at all, with it released.
class X11SessionSurface : public Surface {
public:
	X11SessionSurface(X11Session& session, const SurfaceOptions& options,
		BMessenger events) :
		fSession(session),
		fEvents(events),
		fOptions(options)
	{
	}

	~X11SessionSurface() override { fSession._Unregister(this); }

	void Show() override
	{
		{
			std::lock_guard<std::mutex> lock(fLock);
			fShown = true;
			if (fInner != nullptr) {
				fInner->Show();
				return;
			}
		}
		if (!fSession._Revive())
			SayNoServer();
	}

	void Hide() override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fShown = false;
		if (fInner != nullptr)
			fInner->Hide();
	}

	void Activate() override
	{
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fInner != nullptr) {
				fInner->Activate();
				return;
			}
		}
		if (!fSession._Revive()) {
			SayNoServer();
			return;
		}
		std::lock_guard<std::mutex> lock(fLock);
		if (fInner != nullptr)
			fInner->Activate();
	}

	void SetFrame(BRect screenFrame) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fOptions.frame = screenFrame;
		if (fInner != nullptr)
			fInner->SetFrame(screenFrame);
	}

	void SetTitle(const std::string& title) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fOptions.title = title;
		if (fInner != nullptr)
			fInner->SetTitle(title);
	}

	void SetContentOffset(BPoint offset) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fOptions.contentOffset = offset;
		if (fInner != nullptr)
			fInner->SetContentOffset(offset);
	}

	void Present(const PixelView& pixels, BRect area) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fInner != nullptr)
			fInner->Present(pixels, area);
	}

	BPoint ScreenOrigin() const override
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fInner != nullptr)
			return fInner->ScreenOrigin();
		return fOptions.frame.LeftTop() - fOptions.contentOffset;
	}

	std::string Placement() const override
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fInner != nullptr)
			return fInner->Placement();
		return fOptions.kind == SurfaceKind::TrayIcon ? "none" : "";
	}

	int32 Magnification() const override
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fInner != nullptr ? fInner->Magnification() : 1;
	}

	// Session lock held: shows on `display` as it was told to. True when
	// its window is to draw again (it was shown while dormant, or before).
	bool Attach(const std::shared_ptr<X11Display>& display)
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fInner != nullptr)
			return false;
		fInner = display->CreateSurface(fOptions, fEvents);
		if (fInner == nullptr)
			return false;
		fDisplay = display;
		fSaid = false;
		if (fShown)
			fInner->Show();
		return fShown;
	}

	// Session lock held: the server has gone. What it lets go of goes in
	// *released, to be let go of outside the locks.
	void Detach(std::vector<X11Session::Released>* released)
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fInner == nullptr)
			return;
		// Back where it was, when it shows again.
		if (fOptions.kind != SurfaceKind::TrayIcon) {
			fOptions.frame.OffsetTo(
				fInner->ScreenOrigin() + fOptions.contentOffset);
		}
		released->push_back({ std::move(fDisplay), std::move(fInner) });
	}

	const BMessenger& Events() const { return fEvents; }

	// Once each time it finds no server to show on.
	void SayNoServer()
	{
		std::string what;
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fSaid || fInner != nullptr)
				return;
			fSaid = true;
			if (fOptions.kind == SurfaceKind::TrayIcon)
				return;
			what = fOptions.kind == SurfaceKind::Popup
				? std::string("a menu")
				: "the window \"" + fOptions.title + "\"";
		}
		const char* name = getenv("DISPLAY");
		fprintf(stderr,
			"display: no X server answers at \"%s\" to show %s on; it shows "
			"when one does\n",
			name != nullptr ? name : "", what.c_str());
	}

private:
	X11Session& fSession;
	const BMessenger fEvents;

	mutable std::mutex fLock;
	SurfaceOptions fOptions;
	bool fShown = false;
	bool fSaid = false;
	// Declared in this order so that the surface goes before its display.
	std::shared_ptr<X11Display> fDisplay;
	std::unique_ptr<Surface> fInner;
};


std::unique_ptr<X11Session>
X11Session::Open(std::string* error)
{
	std::unique_ptr<X11Session> session(new X11Session());
	std::lock_guard<std::mutex> lock(session->fLock);
	bool forgot = false;
	std::vector<Released> released;
	if (session->_Current(error, &forgot, &released) == nullptr)
		return nullptr;
	return session;
}


X11Session::~X11Session()
{
	std::vector<std::shared_ptr<X11Display>> displays;
	{
		std::lock_guard<std::mutex> lock(fLock);
		displays.swap(fGone);
		if (fCurrent != nullptr)
			displays.push_back(std::move(fCurrent));
	}
	// Each display's `lost` function may be running: it takes the lock.
	displays.clear();
}


bool
X11Session::IsHeadless() const
{
	// A process of an X session stays one while servers come and go: its
	// windows wait for the next, rather than telling it all on a terminal.
	return false;
}


bool
X11Session::IsConnected() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fCurrent != nullptr && !fCurrent->IsLost();
}


std::unique_ptr<Surface>
X11Session::CreateSurface(const SurfaceOptions& options, BMessenger events)
{
	auto surface = std::make_unique<X11SessionSurface>(*this, options, events);
	{
		std::lock_guard<std::mutex> lock(fLock);
		fSurfaces.push_back(surface.get());
	}
	// It shows with any window that waited for a server.
	if (!_Revive())
		surface->SayNoServer();
	return surface;
}


bool
X11Session::_Revive()
{
	_Bury();
	bool forgot = false;
	std::vector<Released> released;
	std::vector<BMessenger> redraw;
	bool there = false;
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::shared_ptr<X11Display> display = _Current(nullptr, &forgot,
			&released);
		if (display != nullptr) {
			there = true;
			_AttachAll(display, &redraw);
		}
	}
	released.clear();
	if (forgot)
		_TellWatchers();
	for (const BMessenger& window : redraw) {
		BMessage message(kMsgRedraw);
		window.SendMessage(&message, nullptr, kRedrawTimeout);
	}
	return there;
}


std::shared_ptr<X11Display>
X11Session::_Current(std::string* error, bool* forgot,
	std::vector<Released>* released)
{
	if (fCurrent != nullptr && fCurrent->IsLost())
		*forgot = _Forget(fCurrent.get(), released) || *forgot;
	if (fCurrent != nullptr)
		return fCurrent;

	const char* name = getenv("DISPLAY");
	if (name == nullptr || name[0] == '\0') {
		if (error != nullptr)
			*error = "DISPLAY is not set";
		return nullptr;
	}
	std::string why;
	std::shared_ptr<X11Display> display = X11Display::Open(name, &why,
		[this](X11Display& lost) { _Lost(&lost); });
	if (display == nullptr) {
		if (error != nullptr)
			*error = why;
		return nullptr;
	}
	if (!fName.empty())
		fprintf(stderr, "display: the X server at \"%s\" answers again\n",
			name);
	display->StopAtExit();
	fName = name;
	fScale = display->Scale();
	fScreenFrame = display->ScreenFrame();
	fMonitors.clear();
	fCurrent = display;
	return fCurrent;
}


bool
X11Session::_Forget(X11Display* display, std::vector<Released>* released)
{
	if (fCurrent.get() != display)
		return false;
	// What the windows ask while there is no server.
	fScreenFrame = display->ScreenFrame();
	fMonitors = display->Monitors();
	fGone.push_back(std::move(fCurrent));
	for (X11SessionSurface* each : fSurfaces)
		each->Detach(released);
	fprintf(stderr,
		"display: the X server at \"%s\" has gone; windows show again when "
		"one answers there\n",
		fName.c_str());
	return true;
}


void
X11Session::_Lost(X11Display* display)
{
	// On the display's own thread: what is let go here is never its last
	// reference, which fGone keeps until the thread has ended.
	bool forgot = false;
	std::vector<Released> released;
	{
		std::lock_guard<std::mutex> lock(fLock);
		forgot = _Forget(display, &released);
	}
	released.clear();
	if (forgot)
		_TellWatchers();
}


void
X11Session::_TellWatchers()
{
	std::vector<std::function<void()>> watchers;
	{
		std::lock_guard<std::mutex> lock(fLock);
		watchers = fWatchers;
	}
	for (const std::function<void()>& watcher : watchers)
		watcher();
}


void
X11Session::_Bury()
{
	std::vector<std::shared_ptr<X11Display>> ended;
	{
		std::lock_guard<std::mutex> lock(fLock);
		auto done = std::stable_partition(fGone.begin(), fGone.end(),
			[](const std::shared_ptr<X11Display>& display) {
				return !display->Ended();
			});
		std::move(done, fGone.end(), std::back_inserter(ended));
		fGone.erase(done, fGone.end());
	}
	// Joins threads that have ended, outside the lock.
	ended.clear();
}


void
X11Session::_AttachAll(const std::shared_ptr<X11Display>& display,
	std::vector<BMessenger>* redraw)
{
	for (X11SessionSurface* each : fSurfaces) {
		if (each->Attach(display))
			redraw->push_back(each->Events());
	}
}


void
X11Session::_Unregister(X11SessionSurface* surface)
{
	std::lock_guard<std::mutex> lock(fLock);
	fSurfaces.erase(std::remove(fSurfaces.begin(), fSurfaces.end(), surface),
		fSurfaces.end());
}


BRect
X11Session::ScreenFrame() const
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fCurrent != nullptr && !fCurrent->IsLost())
		return fCurrent->ScreenFrame();
	return fScreenFrame;
}


std::vector<BRect>
X11Session::Monitors() const
{
	std::shared_ptr<X11Display> display;
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fCurrent == nullptr || fCurrent->IsLost()) {
			if (fMonitors.empty())
				return { fScreenFrame };
			return fMonitors;
		}
		display = fCurrent;
	}
	// It may wait for the display thread: not with the lock held.
	return display->Monitors();
}


void
X11Session::GetPointer(BPoint* where, uint32* buttons) const
{
	std::shared_ptr<X11Display> display;
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fCurrent != nullptr && !fCurrent->IsLost())
			display = fCurrent;
	}
	if (display != nullptr) {
		display->GetPointer(where, buttons);
		return;
	}
	if (where != nullptr)
		*where = BPoint(0, 0);
	if (buttons != nullptr)
		*buttons = 0;
}


int32
X11Session::Scale() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fScale;
}


void
X11Session::WatchLoss(std::function<void()> lost)
{
	std::lock_guard<std::mutex> lock(fLock);
	fWatchers.push_back(std::move(lost));
}


void
X11Session::AfterSurfacesGone(std::function<void()> work)
{
	std::shared_ptr<X11Display> display;
	{
		std::lock_guard<std::mutex> lock(fLock);
		display = fCurrent;
	}
	if (display == nullptr) {
		work();
		return;
	}
	// The display thread destroys deleted surfaces' windows in the order
	// they were posted, so work posted now comes after them. The work runs
	// when the task that holds it goes, so that a display that has lost
	// its server, and drops the task unrun in this thread, still runs it.
	struct AtEnd {
		std::function<void()> work;
		~AtEnd() { work(); }
	};
	auto atEnd = std::make_shared<AtEnd>();
	atEnd->work = std::move(work);
	display->Post([atEnd = std::move(atEnd)] {});
}

} // namespace BPrivate
