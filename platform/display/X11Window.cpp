#include "X11Window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <AppDefs.h>
#include <Message.h>
#include <OS.h>

#include "X11Display.h"
#include "X11Input.h"
#include "X11ToolTip.h"

namespace BPrivate {

namespace {

// Notices of a new place or size wait a little for room in the window's
// queue.
constexpr bigtime_t kEventTimeout = 100000;

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask
	| PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask
	| StructureNotifyMask | EnterWindowMask | LeaveWindowMask;

// No surface is larger than a bitmap may be, whatever frame it is given.
constexpr float kMaxSide = 1 << 14;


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

} // namespace


namespace X11Geometry {

int32
PixelsAcross(float low, float high)
{
	// Written so that a NaN edge gives one pixel too.
	float span = std::ceil(high - low);
	if (!(span >= 0))
		return 1;
	return (int32)std::min(span, kMaxSide - 1) + 1;
}


int32
PixelsAcross(float low, float high, int32 scale)
{
	int64 pixels = (int64)PixelsAcross(low, high) * std::max<int32>(scale, 1);
	return (int32)std::min<int64>(pixels, (int64)kMaxSide);
}


int
Coordinate(float value)
{
	if (!(value >= -32768.0f))
		return value < 0 ? -32768 : 0;
	return (int)std::floor(std::min(value, 32767.0f));
}

} // namespace X11Geometry

using X11Geometry::Coordinate;
using X11Geometry::PixelsAcross;


X11Window::X11Window(X11Display& display, const SurfaceOptions& options,
	BMessenger events) :
	fDisplay(display),
	fScreenScale(display.Scale()),
	fClassName(options.className),
	fEvents(events),
	fBackground(options.background),
	fToolTips(options.toolTips),
	fFrame(options.frame),
	fContentOffset(options.contentOffset),
	fScale(fScreenScale),
	fContentWidth(0),
	fContentHeight(0),
	fOrigin(options.frame.LeftTop()),
	fInsetX(0),
	fInsetY(0),
	fWidth(0),
	fHeight(0),
	fMapped(false),
	fImage(nullptr),
	fImagePixels(nullptr),
	fVisual(nullptr),
	fDepth(0),
	fOwnGC(nullptr),
	fId(None),
	fOwnColormap(None),
	fWindowX(0),
	fWindowY(0),
	fShown(false),
	fToldOrigin(options.frame.LeftTop()),
	fToldWidth(0),
	fToldHeight(0),
	fTitle(options.title),
	fDestroying(false),
	fActive(false),
	fExposeLeft(INT_MAX),
	fExposeTop(INT_MAX),
	fExposeRight(INT_MIN),
	fExposeBottom(INT_MIN)
{
	std::lock_guard<std::mutex> lock(fLock);
	ResizePixels(PixelsAcross(fFrame.left, fFrame.right, fScale),
		PixelsAcross(fFrame.top, fFrame.bottom, fScale), false);
}


X11Window::~X11Window()
{
	// Only the header: the pixels are ours. XDestroyImage merely frees, so
	// this may run in whichever thread lets go last.
	if (fImage != nullptr) {
		fImage->data = nullptr;
		XDestroyImage(fImage);
	}
	// Left only when the server went before Destroy ran: Xlib's memory
	// then, with no server to free it on.
	if (fOwnGC != nullptr)
		XFree(fOwnGC);
}


// #pragma mark - Any thread


void
X11Window::Present(const PixelView& pixels, BRect area)
{
	if (pixels.bits == nullptr || pixels.scale < 1)
		return;

	// The view's units, each pixels.scale pixels across.
	BRect bounds = pixels.bounds;
	int32 bitsLeft = Coordinate(bounds.left);
	int32 bitsTop = Coordinate(bounds.top);
	int32 bitsRight = bitsLeft + PixelsAcross(bounds.left, bounds.right) - 1;
	int32 bitsBottom = bitsTop + PixelsAcross(bounds.top, bounds.bottom) - 1;
	if ((int64)pixels.bytesPerRow
		< (int64)(bitsRight - bitsLeft + 1) * pixels.scale * 4)
		return;

	// The window units asked for that the view has (none for an area
	// with a NaN edge).
	if (!(area.left <= area.right) || !(area.top <= area.bottom))
		return;
	int32 left = Within(std::floor(area.left), bitsLeft, bitsRight + 1);
	int32 top = Within(std::floor(area.top), bitsTop, bitsBottom + 1);
	int32 right = Within(std::ceil(area.right), bitsLeft - 1, bitsRight);
	int32 bottom = Within(std::ceil(area.bottom), bitsTop - 1, bitsBottom);
	if (left > right || top > bottom)
		return;

	// Before fLock, which the display thread takes while it holds this.
	// The display thread holds it already when it presents (a tool tip).
	std::unique_lock<std::mutex> use(fDisplay.ConnectionLock(),
		std::defer_lock);
	if (!fDisplay.IsDisplayThread())
		use.lock();
	if (fDisplay.IsLost())
		return;
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (!CopyIn(pixels, left, top, right, bottom))
			return;
	}
	// Sends what the puts left in the buffer; no reply is waited for.
	::Display* display = fDisplay.Connection();
	XFlush(display);
	// Xlib's flush also reads what the server has sent by then, and queues
	// the events: the display thread, asleep on the connection, which has
	// no more to read, must be told to come for them.
	if (XEventsQueued(display, QueuedAlready) > 0)
		fDisplay.Wake();
}


// Called with fLock held: copies the window units left..right, top..bottom
// of the view into the surface, each unit's pixels magnified to the
// surface's scale where that is larger, and puts those that changed to the
// X window when it shows them. False when nothing was put.
bool
X11Window::CopyIn(const PixelView& pixels, int32 left, int32 top, int32 right,
	int32 bottom)
{
	int32 bitsLeft = Coordinate(pixels.bounds.left);
	int32 bitsTop = Coordinate(pixels.bounds.top);
	int64 bytesPerRow = pixels.bytesPerRow;
	int64 viewScale = pixels.scale;
	int64 scale = fScale;
	// Where the view's first pixel lies in the surface's.
	int64 originX = ((int64)Coordinate(fContentOffset.x + 0.5f) + bitsLeft)
		* scale;
	int64 originY = ((int64)Coordinate(fContentOffset.y + 0.5f) + bitsTop)
		* scale;
	// ...and of those units' pixels, the ones that fall on the surface.
	int32 surfaceLeft = (int32)std::max<int64>(
		originX + (int64)(left - bitsLeft) * scale, 0);
	int32 surfaceTop = (int32)std::max<int64>(
		originY + (int64)(top - bitsTop) * scale, 0);
	int32 surfaceRight = (int32)std::min<int64>(
		originX + (int64)(right - bitsLeft + 1) * scale - 1, fContentWidth - 1);
	int32 surfaceBottom = (int32)std::min<int64>(originY
			+ (int64)(bottom - bitsTop + 1) * scale - 1,
		fContentHeight - 1);
	if (surfaceLeft > surfaceRight || surfaceTop > surfaceBottom)
		return false;

	// Only the rows that differ from what the surface holds go to the
	// server, each run of them as one put of the columns that changed:
	// the same picture again costs a comparison and nothing else.
	const uint8* source = (const uint8*)pixels.bits;
	bool shows = fMapped && fId != None;
	bool put = false;
	int32 runTop = -1;
	int32 runLeft = INT32_MAX;
	int32 runRight = -1;
	auto endRun = [&](int32 y) {
		if (runTop < 0)
			return;
		if (shows && PutRect(runLeft, runTop, runRight, y - 1))
			put = true;
		runTop = -1;
		runLeft = INT32_MAX;
		runRight = -1;
	};
	for (int32 y = surfaceTop; y <= surfaceBottom; y++) {
		// The view's pixel for a surface pixel: the same one where both
		// have the same scale, else the one whose unit it magnifies.
		int64 sourceY = (y - originY) * viewScale / scale;
		const uint8* row = source + sourceY * bytesPerRow;
		uint32* to = &fPixels[(size_t)y * fContentWidth];
		int32 first = INT32_MAX;
		int32 last = -1;
		for (int32 x = surfaceLeft; x <= surfaceRight; x++) {
			int64 sourceX = (x - originX) * viewScale / scale;
			uint32 value;
			memcpy(&value, row + sourceX * 4, 4);
			// Alpha is not shown, and a window with alpha is opaque
			// where it has content.
			value |= 0xff000000U;
			if (to[x] == value)
				continue;
			to[x] = value;
			first = std::min(first, x);
			last = x;
		}
		if (last < 0) {
			endRun(y);
			continue;
		}
		if (runTop < 0)
			runTop = y;
		runLeft = std::min(runLeft, first);
		runRight = std::max(runRight, last);
	}
	endRun(surfaceBottom + 1);
	// An unmapped window shows nothing; its Expose will fetch it all.
	return put;
}


void
X11Window::StoreFrame(BRect frame)
{
	BRect placed = Placed(frame);
	{
		std::lock_guard<std::mutex> lock(fLock);
		fFrame = placed;
		int32 width = PixelsAcross(placed.left, placed.right, fScale);
		int32 height = PixelsAcross(placed.top, placed.bottom, fScale);
		if (width != fContentWidth || height != fContentHeight)
			ResizePixels(width, height, true);
		// The move is on its way; the server's word replaces this later.
		if (OwnsPlace())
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


int32
X11Window::Magnification() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return std::max<int32>(1, fScale / fScreenScale);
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
	Geometry(&frame, &width, &height);
	int x = 0;
	int y = 0;
	if (OwnsPlace()) {
		x = Coordinate(frame.left * fScreenScale);
		y = Coordinate(frame.top * fScreenScale);
	}

	ReleaseVisualResources();
	Visual* visual = fVisual != nullptr ? fVisual : fDisplay.WindowVisual();
	int depth = fVisual != nullptr ? fDepth : fDisplay.Depth();
	bool ownVisual = visual != fDisplay.WindowVisual();
	if (ownVisual)
		fOwnColormap = XCreateColormap(display, fDisplay.Root(), visual,
			AllocNone);

	XSetWindowAttributes attributes = {};
	unsigned long mask = CWBackPixel | CWBorderPixel | CWColormap | CWEventMask
		| CWBitGravity;
	// A window with alpha is clear where it has no content.
	attributes.background_pixel = depth == 32 ? 0
											  : fDisplay.PixelFor(fBackground);
	attributes.border_pixel = 0;
	attributes.colormap = ownVisual ? fOwnColormap : fDisplay.WindowColormap();
	attributes.event_mask = kEventMask;
	// Keeps what is there when the window grows, rather than clearing it
	// before the window has drawn the new size.
	attributes.bit_gravity = NorthWestGravity;
	AdjustAttributes(attributes, mask);

	Window id = XCreateWindow(display, fDisplay.Root(), x, y, width, height, 0,
		depth, InputOutput, visual, mask, &attributes);
	GC gc = nullptr;
	if (depth != fDisplay.Depth()) {
		XGCValues values = {};
		values.graphics_exposures = False;
		gc = XCreateGC(display, id, GCGraphicsExposures, &values);
	}
	{
		std::lock_guard<std::mutex> lock(fLock);
		fVisual = visual;
		fDepth = depth;
		fOwnGC = gc;
		fWidth = width;
		fHeight = height;
		fMapped = false;
		fInsetX = 0;
		fInsetY = 0;
	}
	fId = id;
	fWindowX = x;
	fWindowY = y;
	fToldOrigin = frame.LeftTop();
	fToldWidth = width;
	fToldHeight = height;
	SetProperties();
	fDisplay.Register(id, shared_from_this());
}


void
X11Window::Destroy()
{
	fDisplay.ToolTip().WindowGone(*this);
	fDestroying = true;
	if (fShown) {
		fShown = false;
		Forget();
	}
	Window id = fId.exchange(None);
	if (id != None) {
		fDisplay.Unregister(id);
		XDestroyWindow(fDisplay.Connection(), id);
	}
	ReleaseVisualResources();
}


void
X11Window::Recreate(Visual* visual, int depth)
{
	Window old = fId.exchange(None);
	if (old != None) {
		fDisplay.Unregister(old);
		XDestroyWindow(fDisplay.Connection(), old);
	}
	fVisual = visual;
	fDepth = depth;
	Create();
}


void
X11Window::ReleaseVisualResources()
{
	// A GC and a colormap outlive the window they were made for. The GC
	// is let go of under the lock, which puts take it under.
	GC gc;
	{
		std::lock_guard<std::mutex> lock(fLock);
		gc = fOwnGC;
		fOwnGC = nullptr;
	}
	if (gc != nullptr)
		XFreeGC(fDisplay.Connection(), gc);
	if (fOwnColormap != None) {
		XFreeColormap(fDisplay.Connection(), fOwnColormap);
		fOwnColormap = None;
	}
}


void
X11Window::Show()
{
	if (fId == None || fShown)
		return;
	fShown = true;
	Map();
}


void
X11Window::Hide()
{
	fDisplay.ToolTip().WindowGone(*this);
	if (fId == None || !fShown)
		return;
	fShown = false;
	Unmap();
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
	Geometry(&frame, &width, &height);
	XMoveResizeWindow(fDisplay.Connection(), id,
		Coordinate(frame.left * fScreenScale),
		Coordinate(frame.top * fScreenScale), width, height);
	fToldOrigin = frame.LeftTop();
	fToldWidth = width;
	fToldHeight = height;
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
X11Window::RefreshOrigin()
{
	Window id = fId;
	if (id == None)
		return;
	int x;
	int y;
	Window child;
	if (XTranslateCoordinates(fDisplay.Connection(), id, fDisplay.Root(), 0, 0,
			&x, &y, &child))
		SetWindowOrigin(x, y);
}


// #pragma mark - What the kinds change


BRect
X11Window::Placed(BRect frame) const
{
	return frame;
}


void
X11Window::AdjustAttributes(XSetWindowAttributes&, unsigned long&) const
{
}


Atom
X11Window::WindowType() const
{
	return fDisplay.Atoms().netWmWindowTypeNormal;
}


void
X11Window::Map()
{
	XMapRaised(fDisplay.Connection(), fId);
}


void
X11Window::Unmap()
{
	XUnmapWindow(fDisplay.Connection(), fId);
}


void
X11Window::SizeChanged(int width, int height)
{
	int32 scale;
	{
		std::lock_guard<std::mutex> lock(fLock);
		fWidth = width;
		fHeight = height;
		if (width == fToldWidth && height == fToldHeight)
			return;
		// The window manager chose another size than the window's: as
		// many whole units as fit.
		ResizePixels(width, height, true);
		scale = fScale;
	}
	fToldWidth = width;
	fToldHeight = height;
	BMessage resized(B_WINDOW_RESIZED);
	resized.AddFloat("width", (float)(std::max(width / scale, 1) - 1));
	resized.AddFloat("height", (float)(std::max(height / scale, 1) - 1));
	Send(resized, kEventTimeout);
}


void
X11Window::MessageArrived(const XClientMessageEvent& event)
{
	const X11Atoms& atoms = fDisplay.Atoms();
	if (event.format != 32 || event.message_type != atoms.wmProtocols)
		return;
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
}


// #pragma mark - For the kinds


void
X11Window::SetWindowOrigin(int x, int y)
{
	fWindowX = x;
	fWindowY = y;
	BPoint origin;
	{
		std::lock_guard<std::mutex> lock(fLock);
		origin = BPoint((float)(x + fInsetX) / fScreenScale,
			(float)(y + fInsetY) / fScreenScale);
		fOrigin = origin;
	}
	// A tray icon's window is one part of its window: the tray's own place
	// says nothing of where the window as a whole is.
	if (!OwnsPlace() || origin == fToldOrigin)
		return;
	fToldOrigin = origin;
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", origin);
	Send(moved, kEventTimeout);
}


void
X11Window::Geometry(BRect* frame, int32* width, int32* height) const
{
	std::lock_guard<std::mutex> lock(fLock);
	*frame = fFrame;
	*width = fContentWidth;
	*height = fContentHeight;
}


// Called with fLock held.
void
X11Window::ResizePixels(int32 width, int32 height, bool keep)
{
	// As B_RGB32 bytes (blue, green, red, alpha) read as one number.
	uint32 background = 0xff000000U | ((uint32)fBackground.red << 16)
		| ((uint32)fBackground.green << 8) | fBackground.blue;
	std::unique_ptr<uint32[]> pixels(new uint32[(size_t)width * height]);
	std::fill(pixels.get(), pixels.get() + (size_t)width * height, background);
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
}


// Called with fLock held: puts surface pixels left..right, top..bottom to
// the X window, as far as it shows them (false when it shows none).
bool
X11Window::PutRect(int32 left, int32 top, int32 right, int32 bottom)
{
	Window id = fId;
	// A put of a whole image overflows the buffer of a connection that
	// broke in this very batch, which Xlib does not survive.
	if (id == None || fDisplay.IsLost())
		return false;
	left = std::max<int32>(left, 0);
	top = std::max<int32>(top, 0);
	right = std::min(right, fContentWidth - 1);
	bottom = std::min(bottom, fContentHeight - 1);
	if (left > right || top > bottom)
		return false;

	::Display* display = fDisplay.Connection();
	if (fImage == nullptr || fImagePixels != fPixels.get()
		|| fImage->width != fContentWidth || fImage->height != fContentHeight
		|| fImage->depth != fDepth) {
		if (fImage != nullptr) {
			fImage->data = nullptr;
			XDestroyImage(fImage);
		}
		fImage = XCreateImage(display, fVisual, fDepth, ZPixmap, 0,
			(char*)fPixels.get(), fContentWidth, fContentHeight, 32,
			fContentWidth * 4);
		fImagePixels = fPixels.get();
		if (fImage == nullptr)
			return false;
		// The bytes are blue, green, red, alpha: a little-endian pixel
		// value; Xlib swaps them for a server that wants the other order.
		fImage->byte_order = LSBFirst;
	}
	// The content is opaque already (CopyIn and ResizePixels keep it so),
	// whatever a window left in its alpha, for a window with alpha too.
	// Where the X window is smaller than the content (a tray short of
	// room), it shows the content's first and last rows or columns.
	X11Span columns[2];
	X11Span rows[2];
	int32 columnCount = fWidth < fContentWidth
		? X11FitSpans(fWidth, fContentWidth, columns)
		: 0;
	int32 rowCount = fHeight < fContentHeight
		? X11FitSpans(fHeight, fContentHeight, rows)
		: 0;
	if (columnCount == 0) {
		columns[0] = { 0, fContentWidth, fInsetX };
		columnCount = 1;
	}
	if (rowCount == 0) {
		rows[0] = { 0, fContentHeight, fInsetY };
		rowCount = 1;
	}
	GC gc = fOwnGC != nullptr ? fOwnGC : fDisplay.PixelsGC();
	bool put = false;
	for (int32 row = 0; row < rowCount; row++) {
		int32 fromY = std::max(top, rows[row].from);
		int32 toY = std::min(bottom, rows[row].from + rows[row].length - 1);
		for (int32 column = 0; column < columnCount && fromY <= toY; column++) {
			int32 fromX = std::max(left, columns[column].from);
			int32 toX = std::min(right,
				columns[column].from + columns[column].length - 1);
			if (fromX > toX)
				continue;
			XPutImage(display, id, gc, fImage, fromX, fromY,
				fromX - columns[column].from + columns[column].to,
				fromY - rows[row].from + rows[row].to, toX - fromX + 1,
				toY - fromY + 1);
			put = true;
		}
	}
	return put;
}


// #pragma mark - Private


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
	wmHints.input = TakesFocus() ? True : False;
	wmHints.initial_state = NormalState;
	XSetWMHints(display, id, &wmHints);

	Atom type = WindowType();
	XChangeProperty(display, id, atoms.netWmWindowType, XA_ATOM, 32,
		PropModeReplace, (const unsigned char*)&type, 1);

	SetKindProperties();
	SetSizeHints();
}

} // namespace BPrivate
