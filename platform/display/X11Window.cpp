#include "X11Window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <AppDefs.h>
#include <Bitmap.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <OS.h>

#include "X11Display.h"
#include "X11Input.h"
#include "X11Tray.h"

namespace BPrivate {

namespace {

// A pointer move may be dropped when its window is busy (the next one
// says the same); presses, releases, keys and the rest wait a little for
// room in the window's queue.
constexpr bigtime_t kMoveTimeout = 0;
constexpr bigtime_t kEventTimeout = 100000;

constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1 << 0;
constexpr long kXEmbedEmbeddedNotify = 0;

constexpr long kEventMask = ExposureMask | ButtonPressMask
	| ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask
	| FocusChangeMask | StructureNotifyMask | EnterWindowMask
	| LeaveWindowMask;


// No surface is larger than a bitmap may be, whatever frame it is given.
constexpr float kMaxSide = 1 << 14;


int32
PixelsAcross(float low, float high)
{
	// Both edges are in: BRect(0, 0, 8, 15) is 9 pixels wide. (Written so
	// that a NaN edge gives one pixel too.)
	float span = std::ceil(high - low);
	if (!(span >= 0))
		return 1;
	return (int32)std::min(span, kMaxSide - 1) + 1;
}


// A screen coordinate as X takes it (16 bits), whatever the frame said.
int
Coordinate(float value)
{
	if (!(value >= -32768.0f))
		return value < 0 ? -32768 : 0;
	return (int)std::floor(std::min(value, 32767.0f));
}


// A whole value clamped into low..high, before it is made an integer.
int32
Within(float value, int32 low, int32 high)
{
	if (!(value >= (float)low))
		return low;
	if (value > (float)high)
		return high;
	return (int32)value;
}


uint32
PanelPixel()
{
	// As B_RGB32 bytes (blue, green, red, alpha) read as one number.
	rgb_color color = ui_color(B_PANEL_BACKGROUND_COLOR);
	return 0xff000000U | ((uint32)color.red << 16) | ((uint32)color.green << 8)
		| color.blue;
}


unsigned long
PanelBackground(const X11Display& display)
{
	rgb_color color = ui_color(B_PANEL_BACKGROUND_COLOR);
	return display.PixelFor(color.red, color.green, color.blue);
}

} // namespace


X11Window::X11Window(X11Display& display, const SurfaceOptions& options,
	BMessenger events)
	:
	fDisplay(display),
	fKind(options.kind),
	fResizable(options.kind == SurfaceKind::Normal && options.resizable),
	fClassName(options.className),
	fEvents(events),
	fFrame(options.frame),
	fContentOffset(options.contentOffset),
	fContentWidth(0),
	fContentHeight(0),
	fDirtyLeft(INT32_MAX),
	fDirtyTop(INT32_MAX),
	fDirtyRight(INT32_MIN),
	fDirtyBottom(INT32_MIN),
	fScheduled(false),
	fId(None),
	fTitle(options.title),
	fImage(nullptr),
	fImagePixels(nullptr),
	fWidth(0),
	fHeight(0),
	fCenterX(0),
	fCenterY(0),
	fWindowX(0),
	fWindowY(0),
	fShown(false),
	fMapped(false),
	fDestroying(false),
	fActivatePending(false),
	fActive(false),
	fParentRelative(false),
	fToldWidth(0),
	fToldHeight(0),
	fExposeLeft(INT_MAX),
	fExposeTop(INT_MAX),
	fExposeRight(INT_MIN),
	fExposeBottom(INT_MIN)
{
	if (fKind == SurfaceKind::Popup)
		fFrame = ClampedToScreen(fFrame);
	ResizePixels(PixelsAcross(fFrame.left, fFrame.right),
		PixelsAcross(fFrame.top, fFrame.bottom), false);
	// Until the server says otherwise, a window is where it asked to be;
	// a tray icon is nowhere yet.
	fOrigin = fKind == SurfaceKind::TrayIcon ? BPoint() : fFrame.LeftTop();
	fToldOrigin = options.frame.LeftTop();
	if (fFrame.LeftTop() != fToldOrigin) {
		fToldOrigin = fFrame.LeftTop();
		BMessage moved(B_WINDOW_MOVED);
		moved.AddPoint("where", fToldOrigin);
		Send(moved, kEventTimeout);
	}
}


X11Window::~X11Window()
{
	// Only the header: the pixels are ours. XDestroyImage merely frees, so
	// this may run in whichever thread lets go last.
	if (fImage != nullptr) {
		fImage->data = nullptr;
		XDestroyImage(fImage);
	}
}


// #pragma mark - Any thread


bool
X11Window::StorePixels(const BBitmap& bits, BRect area)
{
	if (!bits.IsValid()
		|| (bits.ColorSpace() != B_RGB32 && bits.ColorSpace() != B_RGBA32))
		return false;

	BRect bounds = bits.Bounds();
	int32 bitsLeft = Coordinate(bounds.left);
	int32 bitsTop = Coordinate(bounds.top);
	int32 bitsRight = bitsLeft + PixelsAcross(bounds.left, bounds.right) - 1;
	int32 bitsBottom = bitsTop + PixelsAcross(bounds.top, bounds.bottom) - 1;
	int32 bytesPerRow = bits.BytesPerRow();
	if (bytesPerRow < (bitsRight - bitsLeft + 1) * 4
		|| (int64)bytesPerRow * (bitsBottom - bitsTop + 1) > bits.BitsLength())
		return false;

	// The window pixels asked for that the bitmap has (none for an area
	// with a NaN edge).
	if (!(area.left <= area.right) || !(area.top <= area.bottom))
		return false;
	int32 left = Within(std::floor(area.left), bitsLeft, bitsRight + 1);
	int32 top = Within(std::floor(area.top), bitsTop, bitsBottom + 1);
	int32 right = Within(std::ceil(area.right), bitsLeft - 1, bitsRight);
	int32 bottom = Within(std::ceil(area.bottom), bitsTop - 1, bitsBottom);

	std::lock_guard<std::mutex> lock(fLock);
	int32 offsetX = Coordinate(fContentOffset.x + 0.5f);
	int32 offsetY = Coordinate(fContentOffset.y + 0.5f);
	// ...and of those, the ones that fall on the surface.
	int32 surfaceLeft = std::max<int32>(left + offsetX, 0);
	int32 surfaceTop = std::max<int32>(top + offsetY, 0);
	int32 surfaceRight = std::min(right + offsetX, fContentWidth - 1);
	int32 surfaceBottom = std::min(bottom + offsetY, fContentHeight - 1);
	if (surfaceLeft > surfaceRight || surfaceTop > surfaceBottom)
		return false;

	const uint8* source = (const uint8*)bits.Bits();
	size_t rowBytes = (size_t)(surfaceRight - surfaceLeft + 1) * 4;
	for (int32 y = surfaceTop; y <= surfaceBottom; y++) {
		const uint8* row = source
			+ (size_t)(y - offsetY - bitsTop) * bytesPerRow
			+ (size_t)(surfaceLeft - offsetX - bitsLeft) * 4;
		memcpy(&fPixels[(size_t)y * fContentWidth + surfaceLeft], row,
			rowBytes);
	}

	fDirtyLeft = std::min(fDirtyLeft, surfaceLeft);
	fDirtyTop = std::min(fDirtyTop, surfaceTop);
	fDirtyRight = std::max(fDirtyRight, surfaceRight);
	fDirtyBottom = std::max(fDirtyBottom, surfaceBottom);
	if (fScheduled)
		return false;
	fScheduled = true;
	return true;
}


void
X11Window::StoreFrame(BRect frame)
{
	BRect placed = fKind == SurfaceKind::Popup ? ClampedToScreen(frame) : frame;
	{
		std::lock_guard<std::mutex> lock(fLock);
		fFrame = placed;
		int32 width = PixelsAcross(placed.left, placed.right);
		int32 height = PixelsAcross(placed.top, placed.bottom);
		if (width != fContentWidth || height != fContentHeight)
			ResizePixels(width, height, true);
		// The move is on its way; the server's word replaces this later.
		if (fKind != SurfaceKind::TrayIcon)
			fOrigin = placed.LeftTop();
	}
	if (placed.LeftTop() != frame.LeftTop()) {
		BMessage moved(B_WINDOW_MOVED);
		moved.AddPoint("where", placed.LeftTop());
		Send(moved, kEventTimeout);
	}
}


void
X11Window::StoreContentOffset(BPoint offset)
{
	std::lock_guard<std::mutex> lock(fLock);
	fContentOffset = offset;
}


BPoint
X11Window::Origin() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fOrigin;
}


void
X11Window::Send(BMessage& message, bigtime_t timeout) const
{
	fEvents.SendMessage(&message, nullptr, timeout);
}


// #pragma mark - Display thread


void
X11Window::Create()
{
	::Display* display = fDisplay.Connection();
	BRect frame;
	int32 width;
	int32 height;
	{
		std::lock_guard<std::mutex> lock(fLock);
		frame = fFrame;
		width = fContentWidth;
		height = fContentHeight;
	}
	int x = 0;
	int y = 0;
	if (fKind != SurfaceKind::TrayIcon) {
		x = Coordinate(frame.left);
		y = Coordinate(frame.top);
	}

	XSetWindowAttributes attributes = {};
	unsigned long mask = CWBackPixel | CWBorderPixel | CWColormap
		| CWEventMask | CWBitGravity;
	attributes.background_pixel = PanelBackground(fDisplay);
	attributes.border_pixel = 0;
	attributes.colormap = fDisplay.WindowColormap();
	attributes.event_mask = kEventMask;
	// Keeps what is there when the window grows, rather than clearing it
	// before the window has drawn the new size.
	attributes.bit_gravity = NorthWestGravity;
	if (fKind == SurfaceKind::Popup) {
		attributes.override_redirect = True;
		attributes.save_under = True;
		mask |= CWOverrideRedirect | CWSaveUnder;
	}

	Window id = XCreateWindow(display, fDisplay.Root(), x, y, width, height,
		0, fDisplay.Depth(), InputOutput, fDisplay.WindowVisual(), mask,
		&attributes);
	fId = id;
	fWidth = width;
	fHeight = height;
	fCenterX = 0;
	fCenterY = 0;
	fWindowX = x;
	fWindowY = y;
	fMapped = false;
	fParentRelative = false;
	fToldOrigin = frame.LeftTop();
	fToldWidth = width;
	fToldHeight = height;
	SetProperties();
	fDisplay.Register(id, shared_from_this());
}


void
X11Window::Destroy()
{
	fDestroying = true;
	if (fShown) {
		fShown = false;
		if (fKind == SurfaceKind::Popup)
			fDisplay.PopupHidden(this);
		else if (fKind == SurfaceKind::TrayIcon)
			fDisplay.Tray().Remove(this, true);
	}
	Window id = fId.exchange(None);
	if (id != None) {
		fDisplay.Unregister(id);
		XDestroyWindow(fDisplay.Connection(), id);
	}
}


void
X11Window::Show()
{
	Window id = fId;
	if (id == None || fShown)
		return;
	fShown = true;
	switch (fKind) {
		case SurfaceKind::Normal:
		case SurfaceKind::TrayWindow:
			XMapRaised(fDisplay.Connection(), id);
			break;
		case SurfaceKind::Popup:
			XMapRaised(fDisplay.Connection(), id);
			fDisplay.PopupShown(this);
			break;
		case SurfaceKind::TrayIcon:
			fDisplay.Tray().Add(this);
			break;
	}
}


void
X11Window::Hide()
{
	Window id = fId;
	if (id == None || !fShown)
		return;
	fShown = false;
	switch (fKind) {
		case SurfaceKind::Normal:
		case SurfaceKind::TrayWindow:
			// Withdrawn, so that a window manager forgets it rather than
			// keeping an icon of it.
			XWithdrawWindow(fDisplay.Connection(), id, fDisplay.ScreenNumber());
			break;
		case SurfaceKind::Popup:
			fDisplay.PopupHidden(this);
			XUnmapWindow(fDisplay.Connection(), id);
			break;
		case SurfaceKind::TrayIcon:
			fDisplay.Tray().Remove(this, false);
			break;
	}
}


void
X11Window::Activate()
{
	Window id = fId;
	if (id == None
		|| (fKind != SurfaceKind::Normal && fKind != SurfaceKind::TrayWindow))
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


void
X11Window::ApplyFrame()
{
	Window id = fId;
	if (id == None)
		return;
	BRect frame;
	int32 width;
	int32 height;
	{
		std::lock_guard<std::mutex> lock(fLock);
		frame = fFrame;
		width = fContentWidth;
		height = fContentHeight;
	}
	::Display* display = fDisplay.Connection();

	if (fKind == SurfaceKind::TrayIcon) {
		// Only the size means something: the tray decides the place.
		if (width == fToldWidth && height == fToldHeight)
			return;
		fToldWidth = width;
		fToldHeight = height;
		SetSizeHints();
		// Inside a tray this becomes a request to the embedder, which then
		// lays its icons out again.
		XResizeWindow(display, id, width, height);
		SizeChanged(fWidth, fHeight);
		fDisplay.Tray().Resized(this);
		return;
	}

	int x = Coordinate(frame.left);
	int y = Coordinate(frame.top);
	XMoveResizeWindow(display, id, x, y, width, height);
	fToldOrigin = frame.LeftTop();
	fToldWidth = width;
	fToldHeight = height;
	if (fKind != SurfaceKind::Popup)
		SetSizeHints();
}


void
X11Window::ApplyTitle(const std::string& title)
{
	fTitle = title;
	Window id = fId;
	if (id == None)
		return;
	::Display* display = fDisplay.Connection();
	XStoreName(display, id, title.c_str());
	XChangeProperty(display, id, fDisplay.Atoms().netWmName,
		fDisplay.Atoms().utf8String, 8, PropModeReplace,
		(const unsigned char*)title.data(), (int)title.size());
}


void
X11Window::SendPixels()
{
	std::lock_guard<std::mutex> lock(fLock);
	fScheduled = false;
	if (fDirtyLeft > fDirtyRight || fDirtyTop > fDirtyBottom)
		return;
	int32 left = fDirtyLeft;
	int32 top = fDirtyTop;
	int32 right = fDirtyRight;
	int32 bottom = fDirtyBottom;
	fDirtyLeft = fDirtyTop = INT32_MAX;
	fDirtyRight = fDirtyBottom = INT32_MIN;
	// An unmapped window shows nothing; its Expose will fetch it all.
	if (fMapped)
		PutRect(left, top, right, bottom);
}


void
X11Window::HandleEvent(XEvent& event)
{
	::Display* display = fDisplay.Connection();
	Window id = fId;
	switch (event.type) {
		case Expose:
			Exposed(event.xexpose);
			break;

		case ButtonPress:
		{
			const XButtonEvent& button = event.xbutton;
			// Every press says where the window is, even where nothing
			// told it that its tray's panel had moved.
			SetWindowOrigin(button.x_root - button.x, button.y_root - button.y);
			if (button.button >= 4 && button.button <= 7) {
				BMessage wheel(B_MOUSE_WHEEL_CHANGED);
				wheel.AddInt64("when", system_time());
				float delta = (button.button == 4 || button.button == 6)
					? -1.0f : 1.0f;
				bool vertical = button.button <= 5;
				wheel.AddFloat("be:wheel_delta_x", vertical ? 0.0f : delta);
				wheel.AddFloat("be:wheel_delta_y", vertical ? delta : 0.0f);
				Send(wheel, kEventTimeout);
				break;
			}
			uint32 buttons = X11ButtonsFromState(button.state)
				| X11ButtonFlag(button.button);
			SendMouse(B_MOUSE_DOWN, event, button.x, button.y, button.state,
				buttons);
			break;
		}

		case ButtonRelease:
		{
			const XButtonEvent& button = event.xbutton;
			if (button.button >= 4 && button.button <= 7)
				break;
			uint32 buttons = X11ButtonsFromState(button.state)
				& ~X11ButtonFlag(button.button);
			SendMouse(B_MOUSE_UP, event, button.x, button.y, button.state,
				buttons);
			break;
		}

		case MotionNotify:
		{
			// Only the latest of a run of moves matters.
			while (XEventsQueued(display, QueuedAlready) > 0) {
				XEvent next;
				XPeekEvent(display, &next);
				if (next.type != MotionNotify || next.xmotion.window != id)
					break;
				XNextEvent(display, &event);
			}
			const XMotionEvent& motion = event.xmotion;
			if (fKind == SurfaceKind::Popup)
				fDisplay.RetryGrab(this);
			SendMouse(B_MOUSE_MOVED, event, motion.x, motion.y, motion.state,
				X11ButtonsFromState(motion.state));
			break;
		}

		case EnterNotify:
			SetWindowOrigin(event.xcrossing.x_root - event.xcrossing.x,
				event.xcrossing.y_root - event.xcrossing.y);
			if (fKind == SurfaceKind::Popup)
				fDisplay.RetryGrab(this);
			break;

		case LeaveNotify:
			// So that a view under the pointer learns that it has gone.
			if (event.xcrossing.mode == NotifyNormal) {
				SendMouse(B_MOUSE_MOVED, event, event.xcrossing.x,
					event.xcrossing.y, event.xcrossing.state,
					X11ButtonsFromState(event.xcrossing.state));
			}
			break;

		case KeyPress:
		case KeyRelease:
			SendKey(event.xkey);
			break;

		case FocusIn:
		case FocusOut:
			FocusChanged(event.xfocus);
			break;

		case ConfigureNotify:
			if (event.xconfigure.window != id)
				break;
			SizeChanged(event.xconfigure.width, event.xconfigure.height);
			// A window manager's own notice is in root coordinates; the
			// server's is relative to the parent, which may be a frame.
			if (event.xconfigure.send_event)
				SetWindowOrigin(event.xconfigure.x, event.xconfigure.y);
			else
				RefreshOrigin();
			break;

		case ReparentNotify:
			if (event.xreparent.window != id)
				break;
			if (fKind == SurfaceKind::TrayIcon)
				fDisplay.Tray().Reparented(this, event.xreparent.parent);
			RefreshOrigin();
			break;

		case MapNotify:
			fMapped = true;
			RefreshOrigin();
			if (fActivatePending) {
				fActivatePending = false;
				XSetInputFocus(display, id, RevertToParent, CurrentTime);
			}
			break;

		case UnmapNotify:
			fMapped = false;
			break;

		case DestroyNotify:
			if (event.xdestroywindow.window != id || fDestroying)
				break;
			{
				// Someone else destroyed it: an embedder that took the
				// icon with it when it ended. Make it again, as it was.
				bool shown = fShown;
				if (shown && fKind == SurfaceKind::TrayIcon)
					fDisplay.Tray().Remove(this, true);
				else if (shown && fKind == SurfaceKind::Popup)
					fDisplay.PopupHidden(this);
				fShown = false;
				fId = None;
				fDisplay.Unregister(id);
				Create();
				if (shown)
					Show();
			}
			break;

		case ClientMessage:
			MessageArrived(event.xclient);
			break;

		default:
			break;
	}
}


int32
X11Window::ContentWidth() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fContentWidth;
}


int32
X11Window::ContentHeight() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fContentHeight;
}


void
X11Window::PrepareForEmbedder()
{
	Window id = fId;
	if (id == None)
		return;
	::Display* display = fDisplay.Connection();
	if (fParentRelative) {
		XSetWindowBackground(display, id, PanelBackground(fDisplay));
		fParentRelative = false;
	}
	XResizeWindow(display, id, ContentWidth(), ContentHeight());
}


void
X11Window::ParentChanged(Window parent)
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
X11Window::RefreshOrigin()
{
	Window id = fId;
	if (id == None)
		return;
	int x;
	int y;
	Window child;
	if (XTranslateCoordinates(fDisplay.Connection(), id, fDisplay.Root(), 0,
			0, &x, &y, &child))
		SetWindowOrigin(x, y);
}


// #pragma mark - Display thread, private


void
X11Window::SetProperties()
{
	::Display* display = fDisplay.Connection();
	const X11Atoms& atoms = fDisplay.Atoms();
	Window id = fId;

	std::string className = fClassName.empty() ? "be" : fClassName;
	XClassHint classHint;
	classHint.res_name = const_cast<char*>(className.c_str());
	classHint.res_class = const_cast<char*>(className.c_str());
	XSetClassHint(display, id, &classHint);

	ApplyTitle(fTitle);

	long pid = getpid();
	XChangeProperty(display, id, atoms.netWmPid, XA_CARDINAL, 32,
		PropModeReplace, (const unsigned char*)&pid, 1);

	XWMHints wmHints = {};
	wmHints.flags = InputHint | StateHint;
	wmHints.input = fKind == SurfaceKind::Normal ? True : False;
	wmHints.initial_state = NormalState;
	XSetWMHints(display, id, &wmHints);

	if (fKind == SurfaceKind::Normal || fKind == SurfaceKind::TrayWindow) {
		Atom protocols[] = {atoms.wmDeleteWindow, atoms.netWmPing};
		XSetWMProtocols(display, id, protocols, 2);
	}

	Atom type = fKind == SurfaceKind::Popup ? atoms.netWmWindowTypePopupMenu
		: atoms.netWmWindowTypeNormal;
	XChangeProperty(display, id, atoms.netWmWindowType, XA_ATOM, 32,
		PropModeReplace, (const unsigned char*)&type, 1);

	if (fKind == SurfaceKind::TrayIcon) {
		long info[2] = {kXEmbedVersion, kXEmbedMapped};
		XChangeProperty(display, id, atoms.xembedInfo, atoms.xembedInfo, 32,
			PropModeReplace, (const unsigned char*)info, 2);
	}

	SetSizeHints();
}


void
X11Window::SetSizeHints()
{
	if (fKind == SurfaceKind::Popup)
		return;
	BRect frame;
	int32 width;
	int32 height;
	{
		std::lock_guard<std::mutex> lock(fLock);
		frame = fFrame;
		width = fContentWidth;
		height = fContentHeight;
	}
	XSizeHints hints = {};
	if (fKind == SurfaceKind::TrayIcon) {
		// A tray without a minimum has been seen to give icons one pixel.
		hints.flags = PSize | PMinSize | PBaseSize;
		hints.min_width = hints.base_width = width;
		hints.min_height = hints.base_height = height;
	} else {
		hints.flags = USPosition | PPosition | USSize | PSize;
		hints.x = Coordinate(frame.left);
		hints.y = Coordinate(frame.top);
		if (!fResizable) {
			hints.flags |= PMinSize | PMaxSize;
			hints.min_width = hints.max_width = width;
			hints.min_height = hints.max_height = height;
		}
	}
	hints.width = width;
	hints.height = height;
	XSetWMNormalHints(fDisplay.Connection(), fId, &hints);
}


void
X11Window::SetWindowOrigin(int x, int y)
{
	fWindowX = x;
	fWindowY = y;
	BPoint origin(x + fCenterX, y + fCenterY);
	{
		std::lock_guard<std::mutex> lock(fLock);
		fOrigin = origin;
	}
	// A tray icon's window is one part of its window: the tray's own place
	// says nothing of where the window as a whole is.
	if (fKind == SurfaceKind::TrayIcon || origin == fToldOrigin)
		return;
	fToldOrigin = origin;
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", origin);
	Send(moved, kEventTimeout);
}


void
X11Window::SizeChanged(int width, int height)
{
	fWidth = width;
	fHeight = height;

	if (fKind == SurfaceKind::TrayIcon) {
		// Whatever the tray makes of the window, the content keeps its own
		// size in the middle of it.
		std::lock_guard<std::mutex> lock(fLock);
		int centerX = X11CenteredOffset(width, fContentWidth);
		int centerY = X11CenteredOffset(height, fContentHeight);
		if (centerX == fCenterX && centerY == fCenterY)
			return;
		fCenterX = centerX;
		fCenterY = centerY;
		fOrigin = BPoint(fWindowX + fCenterX, fWindowY + fCenterY);
		if (fMapped) {
			XClearWindow(fDisplay.Connection(), fId);
			PutRect(0, 0, fContentWidth - 1, fContentHeight - 1);
		}
		return;
	}

	if (width == fToldWidth && height == fToldHeight)
		return;
	// The window manager chose another size than the window's.
	{
		std::lock_guard<std::mutex> lock(fLock);
		ResizePixels(width, height, true);
	}
	fToldWidth = width;
	fToldHeight = height;
	BMessage resized(B_WINDOW_RESIZED);
	resized.AddFloat("width", (float)(width - 1));
	resized.AddFloat("height", (float)(height - 1));
	Send(resized, kEventTimeout);
}


// Called with fLock held.
void
X11Window::ResizePixels(int32 width, int32 height, bool keep)
{
	std::unique_ptr<uint32[]> pixels(new uint32[(size_t)width * height]);
	std::fill(pixels.get(), pixels.get() + (size_t)width * height,
		PanelPixel());
	if (keep && fPixels) {
		int32 rows = std::min(height, fContentHeight);
		int32 columns = std::min(width, fContentWidth);
		for (int32 y = 0; y < rows; y++) {
			memcpy(&pixels[(size_t)y * width],
				&fPixels[(size_t)y * fContentWidth], (size_t)columns * 4);
		}
	}
	fPixels = std::move(pixels);
	fContentWidth = width;
	fContentHeight = height;
	fDirtyLeft = std::min(fDirtyLeft, fContentWidth - 1);
	fDirtyTop = std::min(fDirtyTop, fContentHeight - 1);
	fDirtyRight = std::min(fDirtyRight, fContentWidth - 1);
	fDirtyBottom = std::min(fDirtyBottom, fContentHeight - 1);
}


// Called with fLock held: sends surface pixels left..right, top..bottom.
void
X11Window::PutRect(int32 left, int32 top, int32 right, int32 bottom)
{
	Window id = fId;
	if (id == None)
		return;
	// The surface pixels asked for that the X window shows.
	left = std::max({left, (int32)0, (int32)-fCenterX});
	top = std::max({top, (int32)0, (int32)-fCenterY});
	right = std::min(
		{right, fContentWidth - 1, (int32)(fWidth - 1 - fCenterX)});
	bottom = std::min(
		{bottom, fContentHeight - 1, (int32)(fHeight - 1 - fCenterY)});
	if (left > right || top > bottom)
		return;

	::Display* display = fDisplay.Connection();
	if (fImage == nullptr || fImagePixels != fPixels.get()
		|| fImage->width != fContentWidth || fImage->height != fContentHeight) {
		if (fImage != nullptr) {
			fImage->data = nullptr;
			XDestroyImage(fImage);
		}
		fImage = XCreateImage(display, fDisplay.WindowVisual(),
			fDisplay.Depth(), ZPixmap, 0, (char*)fPixels.get(), fContentWidth,
			fContentHeight, 32, fContentWidth * 4);
		fImagePixels = fPixels.get();
		if (fImage == nullptr)
			return;
		// The bytes are blue, green, red, alpha: a little-endian pixel
		// value; Xlib swaps them for a server that wants the other order.
		fImage->byte_order = LSBFirst;
	}
	XPutImage(display, id, fDisplay.PixelsGC(), fImage, left, top,
		left + fCenterX, top + fCenterY, right - left + 1, bottom - top + 1);
}


BPoint
X11Window::WindowPoint(int x, int y) const
{
	std::lock_guard<std::mutex> lock(fLock);
	return BPoint(x - fCenterX - fContentOffset.x,
		y - fCenterY - fContentOffset.y);
}


void
X11Window::SendMouse(uint32 what, const XEvent& event, int x, int y,
	unsigned int state, uint32 buttons)
{
	BMessage message(what);
	message.AddInt64("when", system_time());
	message.AddPoint("where", WindowPoint(x, y));
	message.AddInt32("buttons", (int32)buttons);
	message.AddInt32("modifiers", (int32)X11ModifiersFromState(state));
	if (what == B_MOUSE_DOWN) {
		const XButtonEvent& button = event.xbutton;
		message.AddInt32("clicks", fDisplay.Clicks().Count(button.button,
			button.time, button.x_root, button.y_root));
	}
	Send(message, what == B_MOUSE_MOVED ? kMoveTimeout : kEventTimeout);
}


void
X11Window::SendKey(XKeyEvent& event)
{
	KeySym keysym = NoSymbol;
	char latin[16];
	XLookupString(&event, latin, sizeof(latin), &keysym, nullptr);
	char bytes[5];
	int32 length = X11KeyBytes(keysym, bytes);

	bool down = event.type == KeyPress;
	uint32 what = length > 0 ? (down ? B_KEY_DOWN : B_KEY_UP)
		: (down ? B_UNMAPPED_KEY_DOWN : B_UNMAPPED_KEY_UP);
	BMessage message(what);
	message.AddInt64("when", system_time());
	message.AddInt32("key", (int32)event.keycode);
	message.AddInt32("modifiers", (int32)X11ModifiersFromState(event.state));
	if (length > 0) {
		message.AddString("bytes", bytes);
		for (int32 i = 0; i < length; i++)
			message.AddInt8("byte", (int8)bytes[i]);
		// The key's character with no modifier at all: Control-A is 'a'.
		char raw[5];
		int32 rawLength = X11KeyBytes(XLookupKeysym(&event, 0), raw);
		uint8 rawChar = rawLength == 1 ? (uint8)raw[0]
			: (length == 1 ? (uint8)bytes[0] : 0);
		message.AddInt32("raw_char", rawChar);
	}
	Send(message, kEventTimeout);
}


void
X11Window::Exposed(const XExposeEvent& event)
{
	fExposeLeft = std::min(fExposeLeft, event.x);
	fExposeTop = std::min(fExposeTop, event.y);
	fExposeRight = std::max(fExposeRight, event.x + event.width - 1);
	fExposeBottom = std::max(fExposeBottom, event.y + event.height - 1);
	if (event.count > 0)
		return;

	// In surface pixels.
	int32 left = fExposeLeft - fCenterX;
	int32 top = fExposeTop - fCenterY;
	int32 right = fExposeRight - fCenterX;
	int32 bottom = fExposeBottom - fCenterY;
	fExposeLeft = fExposeTop = INT_MAX;
	fExposeRight = fExposeBottom = INT_MIN;

	BRect frame;
	{
		// What the surface already has goes back at once; the window is
		// asked as well, for whatever it has not presented yet.
		std::lock_guard<std::mutex> lock(fLock);
		PutRect(left, top, right, bottom);
		left = std::max<int32>(left, 0);
		top = std::max<int32>(top, 0);
		right = std::min(right, fContentWidth - 1);
		bottom = std::min(bottom, fContentHeight - 1);
		if (left > right || top > bottom)
			return;
		frame = BRect(left, top, right, bottom);
		frame.OffsetBy(-fContentOffset.x, -fContentOffset.y);
	}
	BMessage redraw(kMsgRedraw);
	redraw.AddRect("frame", frame);
	Send(redraw, kEventTimeout);
}


void
X11Window::FocusChanged(const XFocusChangeEvent& event)
{
	// A popup's keyboard grab takes the focus only for a while, and the
	// pointer's comings and goings are not the window's.
	if (event.mode == NotifyGrab || event.mode == NotifyUngrab
		|| event.detail == NotifyPointer)
		return;
	bool active = event.type == FocusIn;
	if (active == fActive)
		return;
	fActive = active;
	BMessage activated(B_WINDOW_ACTIVATED);
	activated.AddBool("active", active);
	Send(activated, kEventTimeout);
}


void
X11Window::MessageArrived(const XClientMessageEvent& event)
{
	const X11Atoms& atoms = fDisplay.Atoms();
	if (event.format != 32)
		return;
	if (event.message_type == atoms.wmProtocols) {
		Atom protocol = (Atom)event.data.l[0];
		if (protocol == atoms.wmDeleteWindow) {
			BMessage quit(B_QUIT_REQUESTED);
			Send(quit, kEventTimeout);
		} else if (protocol == atoms.netWmPing) {
			// Answering proves to the window manager that we are alive.
			XEvent reply;
			reply.xclient = event;
			reply.xclient.window = fDisplay.Root();
			XSendEvent(fDisplay.Connection(), fDisplay.Root(), False,
				SubstructureRedirectMask | SubstructureNotifyMask, &reply);
		}
	} else if (event.message_type == atoms.xembed
		&& event.data.l[1] == kXEmbedEmbeddedNotify) {
		RefreshOrigin();
	}
}


BRect
X11Window::ClampedToScreen(BRect frame) const
{
	BRect screen = fDisplay.ScreenFrame();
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

} // namespace BPrivate
