#include "X11TrayIcon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <X11/Xutil.h>

#include <Message.h>

#include "DisplayScale.h"
#include "X11Display.h"
#include "X11Input.h"
#include "X11Tray.h"

namespace BPrivate {

namespace {

constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1 << 0;
constexpr long kXEmbedEmbeddedNotify = 0;
constexpr bigtime_t kEventTimeout = 100000;
// How many times the icon looks at the tray around it after a new layout
// (at each frame it presents) before it takes what it shows for good.
constexpr int kBackgroundLooks = 8;

} // namespace


X11TrayIcon::X11TrayIcon(X11Display& display, const SurfaceOptions& options,
	BMessenger events) :
	X11Window(display, options, events),
	fParentRelative(false),
	fInTray(false),
	fToldShort(false),
	fShownWidth(0),
	fShownHeight(0),
	fAskedWidth(0),
	fAskedHeight(0),
	fSlotHeight(0),
	fSlotAsked(false),
	fDockable(options.dockable),
	fDocked(false),
	fBackgroundLooks(0),
	fBackgroundLookPosted(false)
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
	fSlotAsked = false;
	AskForSize();
	// Until the tray answers, the content takes its place in the window as
	// it is.
	Place(fWidth, fHeight, false);
}


void
X11TrayIcon::AskForSize()
{
	int32 width = ContentWidth();
	int32 height = std::max(ContentHeight(), fSlotHeight);
	if (width == fAskedWidth && height == fAskedHeight)
		return;
	fAskedWidth = width;
	fAskedHeight = height;
	SetSizeHints();
	// Inside a tray this becomes a request to the embedder, which then
	// lays its icons out again.
	XResizeWindow(fDisplay.Connection(), fId, width, height);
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
X11TrayIcon::UseTrayVisual(VisualID wanted)
{
	::Display* display = fDisplay.Connection();
	Visual* visual = fDisplay.WindowVisual();
	int depth = fDisplay.Depth();
	if (wanted != 0 && wanted != XVisualIDFromVisual(visual)) {
		// Only a visual whose pixels are ours with alpha on top will do:
		// the same bits then go out with an opaque alpha.
		XVisualInfo pattern = {};
		pattern.visualid = wanted;
		pattern.screen = fDisplay.ScreenNumber();
		int count = 0;
		XVisualInfo* found = XGetVisualInfo(display,
			VisualIDMask | VisualScreenMask, &pattern, &count);
		if (found != nullptr && count > 0 && found->depth == 32
			&& found->c_class == TrueColor && found->red_mask == 0xff0000
			&& found->green_mask == 0x00ff00 && found->blue_mask == 0x0000ff) {
			visual = found->visual;
			depth = 32;
		}
		if (found != nullptr)
			XFree(found);
	}
	if (visual == fVisual || fId == None)
		return;
	Recreate(visual, depth);
}


void
X11TrayIcon::PrepareForEmbedder()
{
	Window id = fId;
	if (id == None)
		return;
	::Display* display = fDisplay.Connection();
	XSetWindowBackground(display, id,
		fDepth == 32 ? 0 : fDisplay.PixelFor(fBackground));
	fParentRelative = false;
	// What the last embedder's slots called for says nothing of the next.
	fSlotHeight = 0;
	fSlotAsked = false;
	fAskedWidth = ContentWidth();
	fAskedHeight = ContentHeight();
	SetSizeHints();
	XResizeWindow(display, id, fAskedWidth, fAskedHeight);
}


void
X11TrayIcon::ParentChanged(Window parent)
{
	Window id = fId;
	// A window with alpha is clear around its content already.
	if (id == None || parent == fDisplay.Root()
		|| parent == fDisplay.Tray().Fallback() || fDepth == 32)
		return;
	// Inside a tray, the margin around the content shows the tray itself,
	// where its depth lets the window borrow the tray's background.
	::Display* display = fDisplay.Connection();
	XWindowAttributes attributes;
	if (XGetWindowAttributes(display, parent, &attributes) == 0
		|| attributes.depth != fDepth)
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
	long info[2] = { kXEmbedVersion, kXEmbedMapped };
	XChangeProperty(fDisplay.Connection(), fId, atoms.xembedInfo,
		atoms.xembedInfo, 32, PropModeReplace, (const unsigned char*)info, 2);
}


void
X11TrayIcon::SetSizeHints()
{
	int32 width = fAskedWidth > 0 ? fAskedWidth : ContentWidth();
	int32 height = fAskedHeight > 0 ? fAskedHeight : ContentHeight();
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


bool
X11TrayIcon::Rescale(int slotHeight)
{
	BRect units;
	{
		std::lock_guard<std::mutex> lock(fLock);
		int32 width = X11Geometry::PixelsAcross(fFrame.left, fFrame.right);
		int32 height = X11Geometry::PixelsAcross(fFrame.top, fFrame.bottom);
		int32 scale = TrayIconScale(fScreenScale, fInTray ? slotHeight : 0,
			height);
		if (scale == fScale)
			return false;
		fScale = scale;
		ResizePixels(
			X11Geometry::PixelsAcross(fFrame.left, fFrame.right, scale),
			X11Geometry::PixelsAcross(fFrame.top, fFrame.bottom, scale), false);
		units = BRect(0, 0, width - 1, height - 1);
		units.OffsetBy(-fContentOffset.x, -fContentOffset.y);
	}
	// What the pixels showed at the old scale is gone: the window draws
	// its part again, and the tray hears of the size the icon wants now.
	BMessage redraw(kMsgRedraw);
	redraw.AddRect("frame", units);
	Send(redraw, kEventTimeout);
	fToldWidth = ContentWidth();
	fToldHeight = ContentHeight();
	fSlotAsked = false;
	AskForSize();
	return true;
}


void
X11TrayIcon::SizeChanged(int width, int height)
{
	Place(width, height, true);
}


void
X11TrayIcon::Place(int width, int height, bool fromTray)
{
	// (When the scale changes, the new size has been asked for; the tray
	// answers with another change of size, which centres the content
	// again.)
	bool rescaled = fId != None && Rescale(height);
	// Whatever the tray makes of the window, the content keeps its own
	// size in the middle of it.
	std::unique_lock<std::mutex> lock(fLock);
	fWidth = width;
	fHeight = height;
	// Short of room, the content keeps its edges in view (X11FitSpans)
	// from the window's own first pixel.
	int insetX = std::max(X11CenteredOffset(width, fContentWidth), 0);
	int insetY = std::max(X11CenteredOffset(height, fContentHeight), 0);
	// Trays that keep an icon's proportions at the height of their slots
	// (xfce4-panel's) give a width as much wider than the content as the
	// slot is higher: asked once more for the content's width at the
	// slot's height, they give that width. Other trays give the width
	// asked for, or slots of their own shape whatever is asked: those are
	// asked nothing more. An icon with alpha, which such a tray draws
	// itself, keeps the first slot, clear around the content: asked again,
	// that tray can go on drawing it at the first slot's offset (seen when
	// the icon's answer comes late), a column right, its last one cut.
	bool askAgain = false;
	if (fromTray && fInTray && !fSlotAsked && !rescaled && fAskedHeight > 0
		&& height > fAskedHeight && width != fAskedWidth && fDepth != 32) {
		int64 proportional = ((int64)fAskedWidth * height + fAskedHeight / 2)
			/ fAskedHeight;
		if (std::abs(proportional - width) <= 1) {
			fSlotHeight = height;
			fSlotAsked = true;
			askAgain = true;
		}
	}
	// (A size that made the icon change its scale answers the request of
	// the old scale: the tray has yet to hear of the new one.)
	if (fromTray && !rescaled
		&& (width < fContentWidth || height < fContentHeight) && !fToldShort) {
		fToldShort = true;
		fprintf(stderr,
			"x11: the tray gives \"%s\" fewer pixels than it "
			"needs (%dx%d of %dx%d); its first and last rows and columns "
			"stay in view\n",
			Title().c_str(), width, height, (int)fContentWidth,
			(int)fContentHeight);
	}
	if (askAgain) {
		lock.unlock();
		AskForSize();
		lock.lock();
	}
	if (insetX == fInsetX && insetY == fInsetY && width == fShownWidth
		&& height == fShownHeight && !rescaled)
		return;
	fShownWidth = width;
	fShownHeight = height;
	fInsetX = insetX;
	fInsetY = insetY;
	fOrigin = BPoint((float)(fWindowX + fInsetX) / fScreenScale,
		(float)(fWindowY + fInsetY) / fScreenScale);
	if (!fMapped)
		return;
	XClearWindow(fDisplay.Connection(), fId);
	PutRect(0, 0, fContentWidth - 1, fContentHeight - 1);
	if (fromTray && fInTray && fDepth != 32) {
		lock.unlock();
		LookAtTrayBackground(true);
	}
}


void
X11TrayIcon::Mapped()
{
	if (fInTray)
		LookAtTrayBackground(true);
}


void
X11TrayIcon::Exposed()
{
	// What the server painted there is the tray's background as far as
	// the window knows it, which in some trays is not what they show.
	if (fInTray)
		LookAtTrayBackground(true);
}


bool
X11TrayIcon::WantsBackgroundLook()
{
	return fBackgroundLooks.load() > 0 && !fBackgroundLookPosted.exchange(true);
}


void
X11TrayIcon::LookAtTrayBackground(bool newLayout)
{
	fBackgroundLookPosted = false;
	if (!fInTray) {
		// Out of a tray, the window's background is its own.
		fBackgroundLooks = 0;
		return;
	}
	if (newLayout) {
		// Right after a layout the tray may not have painted beside the
		// window yet, and the two may agree on a colour it never shows:
		// only a look a frame later settles it.
		fBackgroundLooks = kBackgroundLooks;
		CopyTrayBackground();
		return;
	}
	if (fBackgroundLooks.load() <= 0)
		return;
	if (CopyTrayBackground())
		fBackgroundLooks = 0;
	else
		fBackgroundLooks--;
}


bool
X11TrayIcon::CopyTrayBackground()
{
	Window id = fId;
	if (id == None || fDepth == 32)
		return true;
	::Display* display = fDisplay.Connection();
	int width, height, insetX, insetY, contentWidth, contentHeight;
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (!fMapped)
			return true;
		width = fWidth;
		height = fHeight;
		insetX = fInsetX;
		insetY = fInsetY;
		contentWidth = fContentWidth;
		contentHeight = fContentHeight;
	}
	if (width <= contentWidth && height <= contentHeight)
		return true;
	// What the margin shows is what the tray painted there before the
	// window came, or what the server paints from the tray's window's
	// background (ParentRelative), which need not be what the tray shows
	// (black, behind a tray that paints its own colour over it); in a
	// tray that never paints behind its icons, it may also show what was
	// left in the slot when it was smaller (a pixel of another colour).
	// Then each row takes the tray's colour beside the window, kept as the
	// window's own background so that the server paints it on every
	// exposure. Where the tray may have yet to paint beside the window,
	// the look is not the last.
	int left = 0;
	int top = 0;
	Window child;
	BRect screen = fDisplay.RootFrame();
	if (!XTranslateCoordinates(display, id, fDisplay.Root(), 0, 0, &left, &top,
			&child)
		|| left < 1 || top < 0 || left + width >= (int)screen.right + 1
		|| top + height > (int)screen.bottom + 1)
		return true;
	XImage* shown = XGetImage(display, id, 0, 0, width, height, AllPlanes,
		ZPixmap);
	XImage* before = XGetImage(display, fDisplay.Root(), left - 1, top, 1,
		height, AllPlanes, ZPixmap);
	XImage* after = XGetImage(display, fDisplay.Root(), left + width, top, 1,
		height, AllPlanes, ZPixmap);
	std::vector<unsigned long> colours(height, 0);
	if (shown == nullptr || before == nullptr || after == nullptr) {
		for (XImage* image : { shown, before, after }) {
			if (image != nullptr)
				XDestroyImage(image);
		}
		return false;
	}
	bool settled = true;
	bool repaint = false;
	std::vector<std::pair<unsigned long, int>> counts;
	for (int y = 0; y < height; y++) {
		unsigned long beside[2] = { XGetPixel(before, 0, y),
			XGetPixel(after, 0, y) };
		colours[y] = beside[0];
		counts.clear();
		bool inContent = y >= insetY && y < insetY + contentHeight;
		for (int x = 0; x < width; x++) {
			if (inContent && x >= insetX && x < insetX + contentWidth)
				continue;
			unsigned long pixel = XGetPixel(shown, x, y);
			auto found = std::find_if(counts.begin(), counts.end(),
				[pixel](const auto& entry) { return entry.first == pixel; });
			if (found == counts.end())
				counts.emplace_back(pixel, 1);
			else
				found->second++;
		}
		if (counts.empty())
			continue;
		auto most = std::max_element(counts.begin(), counts.end(),
			[](const auto& a, const auto& b) { return a.second < b.second; });
		if (most->first == beside[0] || most->first == beside[1]) {
			// The tray's colour, give or take stray pixels.
			colours[y] = most->first;
			repaint = repaint || counts.size() > 1;
		} else if (beside[0] == beside[1]) {
			// Not the tray's colour on either side: the tray's window has
			// another background than the one it shows. (Or the tray has
			// yet to paint; a later look puts that right.)
			repaint = true;
			settled = false;
		} else {
			colours[y] = most->first;
			settled = false;
		}
	}
	for (XImage* image : { shown, before, after })
		XDestroyImage(image);
	if (!repaint)
		return settled;

	Pixmap background = XCreatePixmap(display, id, width, height, fDepth);
	GC gc = XCreateGC(display, background, 0, nullptr);
	for (int y = 0; y < height; y++) {
		XSetForeground(display, gc, colours[y]);
		XFillRectangle(display, background, gc, 0, y, width, 1);
	}
	XFreeGC(display, gc);
	XSetWindowBackgroundPixmap(display, id, background);
	// The window holds the pixmap now.
	XFreePixmap(display, background);
	fParentRelative = false;
	std::lock_guard<std::mutex> lock(fLock);
	XClearWindow(display, id);
	PutRect(0, 0, fContentWidth - 1, fContentHeight - 1);
	return settled;
}


void
X11TrayIcon::Reparented(const XReparentEvent& event)
{
	// The notice of an earlier move may come after a later one was made:
	// only where the window is now counts.
	Window parent = event.parent;
	Window root = None;
	Window now = None;
	Window* children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(fDisplay.Connection(), fId, &root, &now, &children, &count)
		== 0)
		return;
	if (children != nullptr)
		XFree(children);
	if (now != parent) {
		// Except that a tray took it in since it was asked: a tray still
		// cleaning up after the icon's earlier stay pulls it out of its
		// new place right after, and the icon must ask again when the
		// notice of that comes.
		if (parent != fDisplay.Root() && parent != fDisplay.Tray().Fallback())
			fDisplay.Tray().TookIn(this, event.serial);
		return;
	}
	fInTray = parent != fDisplay.Root() && parent != fDisplay.Tray().Fallback();
	// A new embedder gives slots of its own.
	fSlotHeight = 0;
	fSlotAsked = false;
	// Out of a tray, the slot the tray gave says nothing any more.
	if (!fInTray)
		Rescale(0);
	fDisplay.Tray().Reparented(this, parent);
}


void
X11TrayIcon::MessageArrived(const XClientMessageEvent& event)
{
	const X11Atoms& atoms = fDisplay.Atoms();
	if (event.format != 32)
		return;
	// An icon is no window a user closes: an embedder that ends asks its
	// icons to close (xfce4-panel does), and the icon must live on to
	// dock into the next tray.
	if (event.message_type == atoms.wmProtocols
		&& (Atom)event.data.l[0] == atoms.wmDeleteWindow)
		return;
	X11Window::MessageArrived(event);
	if (event.message_type == atoms.xembed
		&& event.data.l[1] == kXEmbedEmbeddedNotify)
		RefreshOrigin();
}

} // namespace BPrivate
