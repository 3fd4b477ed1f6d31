#include "X11TrayIcon.h"

#include <X11/Xutil.h>

#include "X11Display.h"
#include "X11Input.h"
#include "X11Tray.h"

namespace BPrivate {

namespace {

constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1 << 0;
constexpr long kXEmbedEmbeddedNotify = 0;

} // namespace


X11TrayIcon::X11TrayIcon(X11Display& display, const SurfaceOptions& options,
	BMessenger events)
	:
	X11Window(display, options, events),
	fParentRelative(false),
	fDockable(options.dockable),
	fDocked(false)
{
	// Nowhere, until a tray shows it.
	fOrigin = BPoint();
}


void
X11TrayIcon::ApplyFrame()
{
	Window id = fId;
	if (id == None)
		return;
	int32 width = ContentWidth();
	int32 height = ContentHeight();
	if (width == fToldWidth && height == fToldHeight)
		return;
	fToldWidth = width;
	fToldHeight = height;
	SetSizeHints();
	// Inside a tray this becomes a request to the embedder, which then
	// lays its icons out again.
	XResizeWindow(fDisplay.Connection(), id, width, height);
	SizeChanged(fWidth, fHeight);
	fDisplay.Tray().Resized(this);
}


int32
X11TrayIcon::ContentWidth() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fContentWidth;
}


int32
X11TrayIcon::ContentHeight() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fContentHeight;
}


void
X11TrayIcon::PrepareForEmbedder()
{
	Window id = fId;
	if (id == None)
		return;
	::Display* display = fDisplay.Connection();
	if (fParentRelative) {
		XSetWindowBackground(display, id, fDisplay.PixelFor(fBackground));
		fParentRelative = false;
	}
	XResizeWindow(display, id, ContentWidth(), ContentHeight());
}


void
X11TrayIcon::ParentChanged(Window parent)
{
	Window id = fId;
	if (id == None || parent == fDisplay.Root()
		|| parent == fDisplay.Tray().Fallback())
		return;
	// Inside a tray, the margin around the content shows the tray itself,
	// where its depth lets the window borrow the tray's background.
	::Display* display = fDisplay.Connection();
	XWindowAttributes attributes;
	if (XGetWindowAttributes(display, parent, &attributes) == 0
		|| attributes.depth != fDisplay.Depth())
		return;
	XSetWindowBackgroundPixmap(display, id, ParentRelative);
	fParentRelative = true;
	XClearWindow(display, id);
	std::lock_guard<std::mutex> lock(fLock);
	if (fMapped)
		PutRect(0, 0, fContentWidth - 1, fContentHeight - 1);
}


void
X11TrayIcon::SetKindProperties()
{
	// A new X window starts with the plain background.
	fParentRelative = false;
	const X11Atoms& atoms = fDisplay.Atoms();
	long info[2] = {kXEmbedVersion, kXEmbedMapped};
	XChangeProperty(fDisplay.Connection(), fId, atoms.xembedInfo,
		atoms.xembedInfo, 32, PropModeReplace, (const unsigned char*)info, 2);
}


void
X11TrayIcon::SetSizeHints()
{
	int32 width = ContentWidth();
	int32 height = ContentHeight();
	// A tray without a minimum has been seen to give icons one pixel.
	XSizeHints hints = {};
	hints.flags = PSize | PMinSize | PBaseSize;
	hints.width = hints.min_width = hints.base_width = width;
	hints.height = hints.min_height = hints.base_height = height;
	XSetWMNormalHints(fDisplay.Connection(), fId, &hints);
}


void
X11TrayIcon::Map()
{
	fDisplay.Tray().Add(this);
}


void
X11TrayIcon::Unmap()
{
	fDisplay.Tray().Remove(this, false);
}


void
X11TrayIcon::Forget()
{
	fDisplay.Tray().Remove(this, true);
}


void
X11TrayIcon::SizeChanged(int width, int height)
{
	// Whatever the tray makes of the window, the content keeps its own
	// size in the middle of it.
	std::lock_guard<std::mutex> lock(fLock);
	fWidth = width;
	fHeight = height;
	int insetX = X11CenteredOffset(width, fContentWidth);
	int insetY = X11CenteredOffset(height, fContentHeight);
	if (insetX == fInsetX && insetY == fInsetY)
		return;
	fInsetX = insetX;
	fInsetY = insetY;
	fOrigin = BPoint(fWindowX + fInsetX, fWindowY + fInsetY);
	if (fMapped) {
		XClearWindow(fDisplay.Connection(), fId);
		PutRect(0, 0, fContentWidth - 1, fContentHeight - 1);
	}
}


void
X11TrayIcon::Reparented(Window parent)
{
	fDisplay.Tray().Reparented(this, parent);
}


void
X11TrayIcon::MessageArrived(const XClientMessageEvent& event)
{
	X11Window::MessageArrived(event);
	if (event.format == 32 && event.message_type == fDisplay.Atoms().xembed
		&& event.data.l[1] == kXEmbedEmbeddedNotify)
		RefreshOrigin();
}

} // namespace BPrivate
