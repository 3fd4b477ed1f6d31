#include "X11DecoratedWindow.h"

#include <X11/Xutil.h>

#include <AppDefs.h>
#include <Message.h>

#include "ScreenPlacement.h"
#include "X11Display.h"
#include "X11WindowHints.h"

namespace BPrivate {

using X11Geometry::Coordinate;

namespace {

constexpr bigtime_t kEventTimeout = 100000;

} // namespace


X11DecoratedWindow::X11DecoratedWindow(X11Display& display,
	const SurfaceOptions& options, BMessenger events) :
	X11Window(display, OnMonitors(display, options), events),
	fResizable(options.resizable),
	fDialog(options.dialog),
	fActivatePending(false)
{
	// The window learns where it shows.
	if (fFrame.LeftTop() != options.frame.LeftTop()) {
		BMessage moved(B_WINDOW_MOVED);
		moved.AddPoint("where", fFrame.LeftTop());
		Send(moved, kEventTimeout);
	}
}


SurfaceOptions
X11DecoratedWindow::OnMonitors(const X11Display& display,
	SurfaceOptions options)
{
	options.frame = KeepOnMonitors(options.frame, display.Monitors());
	return options;
}


BRect
X11DecoratedWindow::Placed(BRect frame) const
{
	return KeepOnMonitors(frame, fDisplay.Monitors());
}


void
X11DecoratedWindow::Activate()
{
	Window id = fId;
	if (id == None)
		return;
	::Display* display = fDisplay.Connection();
	XRaiseWindow(display, id);

	// A window manager decides about focus itself when asked this way...
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = id;
	event.xclient.message_type = fDisplay.Atoms().netActiveWindow;
	event.xclient.format = 32;
	event.xclient.data.l[0] = 1; // from an application
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, fDisplay.Root(), False,
		SubstructureRedirectMask | SubstructureNotifyMask, &event);

	// ...and without one, nobody gives the window the focus but us; it
	// must be viewable to take it.
	if (fMapped)
		XSetInputFocus(display, id, RevertToParent, CurrentTime);
	else
		fActivatePending = true;
}


Atom
X11DecoratedWindow::WindowType() const
{
	return fDialog ? fDisplay.Atoms().netWmWindowTypeDialog
				   : fDisplay.Atoms().netWmWindowTypeNormal;
}


void
X11DecoratedWindow::SetKindProperties()
{
	::Display* display = fDisplay.Connection();
	const X11Atoms& atoms = fDisplay.Atoms();
	Atom protocols[] = { atoms.wmDeleteWindow, atoms.netWmPing };
	XSetWMProtocols(display, fId, protocols, 2);
	// Transient for the root: for the application's windows as a whole,
	// as a dialog without a window of its own to belong to is.
	if (fDialog)
		XSetTransientForHint(display, fId, fDisplay.Root());
	if (!fResizable)
		X11WindowHints::SetFixedSize(display, atoms, fId);
}


void
X11DecoratedWindow::SetSizeHints()
{
	BRect frame;
	int32 width;
	int32 height;
	Geometry(&frame, &width, &height);
	XSizeHints hints = {};
	hints.flags = USPosition | PPosition | USSize | PSize | PWinGravity;
	hints.x = Coordinate(frame.left * fScreenScale);
	hints.y = Coordinate(frame.top * fScreenScale);
	hints.win_gravity = StaticGravity;
	if (!fResizable) {
		hints.flags |= PMinSize | PMaxSize;
		hints.min_width = hints.max_width = width;
		hints.min_height = hints.max_height = height;
	}
	hints.width = width;
	hints.height = height;
	XSetWMNormalHints(fDisplay.Connection(), fId, &hints);
}


void
X11DecoratedWindow::Unmap()
{
	// Withdrawn, so that a window manager forgets it rather than keeping
	// an icon of it.
	XWithdrawWindow(fDisplay.Connection(), fId, fDisplay.ScreenNumber());
}


void
X11DecoratedWindow::Mapped()
{
	if (!fActivatePending)
		return;
	fActivatePending = false;
	XSetInputFocus(fDisplay.Connection(), fId, RevertToParent, CurrentTime);
}

} // namespace BPrivate
