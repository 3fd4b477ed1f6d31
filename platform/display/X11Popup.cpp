/*
 * Keeps a menu's frame inside one monitor, both when it is made and when it is placed again, and
 * ties its mapping to the display's shared grab. Map and Unmap add it to and take it from the
 * popups that compete for the grab. Forget takes it out without unmapping, and PointerCame gives a
 * failed grab another try.
 */
#include "X11Popup.h"

#include <AppDefs.h>
#include <Message.h>

#include "ScreenPlacement.h"
#include "X11Display.h"
#include "X11PopupGrab.h"
#include "X11ToolTip.h"

namespace BPrivate {

namespace {

constexpr bigtime_t kEventTimeout = 100000;


// Inside the monitor that holds the frame's top left corner, which is
// where it opened.
BRect
ClampedToMonitor(BRect frame, const X11Display& display)
{
	BRect monitor = MonitorAt(display.Monitors(), frame.LeftTop(),
		display.ScreenFrame());
	if (frame.right > monitor.right)
		frame.OffsetBy(monitor.right - frame.right, 0);
	if (frame.bottom > monitor.bottom)
		frame.OffsetBy(0, monitor.bottom - frame.bottom);
	// Left and top are fitted last, so they win when the menu is larger than the monitor: 0 to 999
	// on a monitor of 0 to 799 moves to -200, then back to 0.
	if (frame.left < monitor.left)
		frame.OffsetBy(monitor.left - frame.left, 0);
	if (frame.top < monitor.top)
		frame.OffsetBy(0, monitor.top - frame.top);
	return frame;
}

} // namespace


X11Popup::X11Popup(X11Display& display, const SurfaceOptions& options,
	BMessenger events) :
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
	options.frame = ClampedToMonitor(options.frame, display);
	return options;
}


BRect
X11Popup::Placed(BRect frame) const
{
	return ClampedToMonitor(frame, fDisplay);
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
	fDisplay.ToolTip().MenuOpened();
	X11Window::Map();
	// The server refuses a grab on a window that is not viewable, so mapping comes first.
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
