#include "X11ToolTip.h"

#include <cmath>

#include "ToolTipAreas.h"
#include "ToolTipPixels.h"
#include "X11Display.h"
#include "X11Window.h"

namespace BPrivate {

namespace {

// How long the pointer rests before the tip shows.
constexpr bigtime_t kRestTime = 700000;


SurfaceOptions
ToolTipOptions(BRect frame, const std::string& text, SurfaceColor background)
{
	SurfaceOptions options;
	options.frame = frame;
	options.title = text;
	options.className = "tooltip";
	options.background = background;
	return options;
}

} // namespace


// The tip's own X window: placed by us, never by a window manager, and
// sending its events nowhere.
class X11ToolTipWindow : public X11Window {
public:
	X11ToolTipWindow(X11Display& display, BRect frame, const std::string& text,
		SurfaceColor background, Atom type) :
		X11Window(display, ToolTipOptions(frame, text, background),
			BMessenger()),
		fType(type)
	{
	}

	void ApplyFrame() override
	{
		X11Window::ApplyFrame();
		// Nobody else places it: the size asked for is the size it has,
		// and the pixels presented next go out whole, not cut to the size
		// before.
		std::lock_guard<std::mutex> lock(fLock);
		fWidth = fContentWidth;
		fHeight = fContentHeight;
	}

protected:
	void AdjustAttributes(XSetWindowAttributes& attributes,
		unsigned long& mask) const override
	{
		attributes.override_redirect = True;
		attributes.save_under = True;
		mask |= CWOverrideRedirect | CWSaveUnder;
	}

	Atom WindowType() const override { return fType; }

private:
	const Atom fType;
};


X11ToolTip::X11ToolTip(X11Display& display) :
	fDisplay(display),
	fOwner(nullptr),
	fDeadline(0),
	fShown(false),
	fListener(0)
{
}


X11ToolTip::~X11ToolTip()
{
	// The window goes with the connection, which closes after this.
	StopListening();
}


void
X11ToolTip::PointerMoved(X11Window& window, BPoint where, int rootX, int rootY)
{
	if (fShown) {
		// Within the view whose tip shows, the tip stays.
		if (&window == fOwner && fAreas->TextAt(where) == fText) {
			fWhere = where;
			return;
		}
	}
	const std::shared_ptr<ToolTipAreas>& areas = window.ToolTips();
	// A window with no tip now may have one by the time the pointer has
	// rested.
	if (areas == nullptr) {
		Disarm();
		return;
	}
	if (&window != fOwner)
		Disarm();
	else {
		// Resting starts again.
		Hide();
		StopListening();
	}
	fOwner = &window;
	fOwnerWindow = window.weak_from_this();
	fAreas = areas;
	fWhere = where;
	int32 scale = fDisplay.Scale();
	fPointer = BPoint(std::floor((float)rootX / scale),
		std::floor((float)rootY / scale));
	fDeadline = system_time() + kRestTime;
}


void
X11ToolTip::PointerLeft(X11Window& window)
{
	if (&window == fOwner)
		Disarm();
}


void
X11ToolTip::Pressed()
{
	// Not again until the pointer moves.
	Disarm();
}


void
X11ToolTip::MenuOpened()
{
	Disarm();
}


void
X11ToolTip::WindowGone(X11Window& window)
{
	if (&window == fOwner)
		Disarm();
}


int
X11ToolTip::PollTimeout() const
{
	if (fDeadline == 0)
		return -1;
	bigtime_t left = fDeadline - system_time();
	if (left <= 0)
		return 0;
	return (int)((left + 999) / 1000);
}


void
X11ToolTip::CheckTime()
{
	if (fDeadline == 0 || system_time() < fDeadline)
		return;
	fDeadline = 0;
	if (fOwnerWindow.expired() || fAreas == nullptr)
		return;
	// From now on the pointer rests: a tip that comes, changes or goes
	// while it does shows at once.
	X11Display& display = fDisplay;
	fListener = fAreas->AddListener(
		[&display, this] { display.Post([this] { TextsChanged(); }); });
	TextsChanged();
}


void
X11ToolTip::Disarm()
{
	Hide();
	StopListening();
	fDeadline = 0;
	fOwner = nullptr;
	fOwnerWindow.reset();
	fAreas.reset();
}


void
X11ToolTip::StopListening()
{
	if (fListener == 0)
		return;
	fAreas->RemoveListener(fListener);
	fListener = 0;
}


void
X11ToolTip::Hide()
{
	if (!fShown)
		return;
	fShown = false;
	fWindow->Hide();
}


void
X11ToolTip::TextsChanged()
{
	if (fListener == 0 || fOwnerWindow.expired())
		return;
	std::string text = fAreas->TextAt(fWhere);
	if (text.empty()) {
		Hide();
		return;
	}
	if (fShown && text == fText)
		return;
	fText = text;
	if (!Draw()) {
		Hide();
		return;
	}
	if (!fShown) {
		fWindow->Show();
		fShown = true;
	}
}


// Draws fText and puts the window where it goes for its size, making it
// the first time; false when there is nothing to show (no drawer).
bool
X11ToolTip::Draw()
{
	ToolTipPicture picture = DrawRegisteredToolTip(fText, fDisplay.Scale());
	if (picture.pixels.empty())
		return false;
	BRect frame = PlaceToolTip(BPoint(picture.width, picture.height), fPointer,
		fDisplay.Monitors(), fDisplay.ScreenFrame());
	if (fWindow == nullptr) {
		Atom type = XInternAtom(fDisplay.Connection(),
			"_NET_WM_WINDOW_TYPE_TOOLTIP", False);
		fWindow = std::make_shared<X11ToolTipWindow>(fDisplay, frame, fText,
			picture.background, type);
		fWindow->Create();
	} else {
		fWindow->StoreFrame(frame);
		fWindow->ApplyFrame();
		fWindow->ApplyTitle(fText);
	}
	fWindow->Present(picture.View(), picture.Bounds());
	return true;
}

} // namespace BPrivate
