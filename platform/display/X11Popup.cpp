#include "X11Popup.h"

#include <AppDefs.h>
#include <Message.h>

#include "X11Display.h"
#include "X11PopupGrab.h"

namespace BPrivate {

namespace {

constexpr bigtime_t kEventTimeout = 100000;


BRect
ClampedToScreen(BRect frame, BRect screen)
{
	if (frame.right > screen.right)
		frame.OffsetBy(screen.right - frame.right, 0);
	if (frame.bottom > screen.bottom)
		frame.OffsetBy(0, screen.bottom - frame.bottom);
	if (frame.left < screen.left)
		frame.OffsetBy(screen.left - frame.left, 0);
	if (frame.top < screen.top)
		frame.OffsetBy(0, screen.top - frame.top);
	return frame;
}

} // namespace


X11Popup::X11Popup(X11Display& display, const SurfaceOptions& options,
	BMessenger events)
	:
	X11Window(display, OnScreen(display, options), events)
{
	// The window learns where its menu opened in the end.
	if (fFrame.LeftTop() != options.frame.LeftTop()) {
		BMessage moved(B_WINDOW_MOVED);
		moved.AddPoint("where", fFrame.LeftTop());
		Send(moved, kEventTimeout);
	}
}


SurfaceOptions
X11Popup::OnScreen(const X11Display& display, SurfaceOptions options)
{
	options.frame = ClampedToScreen(options.frame, display.ScreenFrame());
	return options;
}


BRect
X11Popup::Placed(BRect frame) const
{
	return ClampedToScreen(frame, fDisplay.ScreenFrame());
}


void
X11Popup::AdjustAttributes(XSetWindowAttributes& attributes,
	unsigned long& mask) const
{
	attributes.override_redirect = True;
	attributes.save_under = True;
	mask |= CWOverrideRedirect | CWSaveUnder;
}


Atom
X11Popup::WindowType() const
{
	return fDisplay.Atoms().netWmWindowTypePopupMenu;
}


void
X11Popup::Map()
{
	X11Window::Map();
	fDisplay.PopupGrab().Shown(this);
}


void
X11Popup::Unmap()
{
	fDisplay.PopupGrab().Hidden(this);
	X11Window::Unmap();
}


void
X11Popup::Forget()
{
	fDisplay.PopupGrab().Hidden(this);
}


void
X11Popup::PointerCame()
{
	fDisplay.PopupGrab().Retry(this);
}

} // namespace BPrivate
