// X11Window's event handlers, one per X event type, and the table that
// finds them.
#include "X11Window.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include <X11/Xutil.h>

#include <AppDefs.h>
#include <Message.h>
#include <OS.h>

#include "X11Display.h"
#include "X11Input.h"
#include "X11ToolTip.h"

namespace BPrivate {

namespace {

// A pointer move may be dropped when its window is busy (the next one
// says the same); presses, releases, keys and the rest wait a little for
// room in the window's queue.
constexpr bigtime_t kMoveTimeout = 0;
constexpr bigtime_t kEventTimeout = 100000;

} // namespace


const X11Window::EventHandler*
X11Window::EventHandlers()
{
	static const std::array<EventHandler, LASTEvent> sHandlers = [] {
		std::array<EventHandler, LASTEvent> handlers = {};
		handlers[Expose] = &X11Window::OnExpose;
		handlers[ButtonPress] = &X11Window::OnButtonPress;
		handlers[ButtonRelease] = &X11Window::OnButtonRelease;
		handlers[MotionNotify] = &X11Window::OnMotion;
		handlers[EnterNotify] = &X11Window::OnEnter;
		handlers[LeaveNotify] = &X11Window::OnLeave;
		handlers[KeyPress] = &X11Window::OnKey;
		handlers[KeyRelease] = &X11Window::OnKey;
		handlers[FocusIn] = &X11Window::OnFocus;
		handlers[FocusOut] = &X11Window::OnFocus;
		handlers[ConfigureNotify] = &X11Window::OnConfigure;
		handlers[ReparentNotify] = &X11Window::OnReparent;
		handlers[MapNotify] = &X11Window::OnMap;
		handlers[UnmapNotify] = &X11Window::OnUnmap;
		handlers[DestroyNotify] = &X11Window::OnDestroy;
		handlers[ClientMessage] = &X11Window::OnClientMessage;
		return handlers;
	}();
	return sHandlers.data();
}


void
X11Window::HandleEvent(XEvent& event)
{
	if (event.type < 0 || event.type >= LASTEvent)
		return;
	EventHandler handler = EventHandlers()[event.type];
	if (handler != nullptr)
		(this->*handler)(event);
}


BPoint
X11Window::WindowPoint(int x, int y) const
{
	// The unit that the pixel belongs to.
	std::lock_guard<std::mutex> lock(fLock);
	return BPoint(std::floor((float)(x - fInsetX) / fScale) - fContentOffset.x,
		std::floor((float)(y - fInsetY) / fScale) - fContentOffset.y);
}


void
X11Window::SendMouse(uint32 what, const XEvent& event, int x, int y,
	unsigned int state, uint32 buttons)
{
	BPoint where = WindowPoint(x, y);
	if (!OwnsPlace() && what != B_MOUSE_MOVED) {
		// A tray may make the icon's window larger than the icon and put
		// a press anywhere in it (one gives 128x128 and says 0,0): the
		// press is the icon's all the same, at its nearest point.
		std::lock_guard<std::mutex> lock(fLock);
		float right = X11Geometry::PixelsAcross(fFrame.left, fFrame.right) - 1;
		float bottom = X11Geometry::PixelsAcross(fFrame.top, fFrame.bottom) - 1;
		where.x = std::clamp(where.x, -fContentOffset.x,
			std::max(right, 0.0f) - fContentOffset.x);
		where.y = std::clamp(where.y, -fContentOffset.y,
			std::max(bottom, 0.0f) - fContentOffset.y);
	}
	BMessage message(what);
	message.AddInt64("when", system_time());
	message.AddPoint("where", where);
	message.AddInt32("buttons", (int32)buttons);
	message.AddInt32("modifiers", (int32)X11ModifiersFromState(state));
	if (what == B_MOUSE_DOWN) {
		const XButtonEvent& button = event.xbutton;
		message.AddInt32("clicks",
			fDisplay.Clicks().Count(button.button, button.time, button.x_root,
				button.y_root));
	}
	Send(message, what == B_MOUSE_MOVED ? kMoveTimeout : kEventTimeout);
}


// #pragma mark - Event handlers


void
X11Window::OnExpose(XEvent& xevent)
{
	const XExposeEvent& event = xevent.xexpose;
	fExposeLeft = std::min(fExposeLeft, event.x);
	fExposeTop = std::min(fExposeTop, event.y);
	fExposeRight = std::max(fExposeRight, event.x + event.width - 1);
	fExposeBottom = std::max(fExposeBottom, event.y + event.height - 1);
	if (event.count > 0)
		return;
	Exposed();

	BRect frame;
	{
		// What the surface already has goes back at once; the window is
		// asked as well, for whatever it has not presented yet.
		std::lock_guard<std::mutex> lock(fLock);
		// In surface pixels.
		int32 left = fExposeLeft - fInsetX;
		int32 top = fExposeTop - fInsetY;
		int32 right = fExposeRight - fInsetX;
		int32 bottom = fExposeBottom - fInsetY;
		fExposeLeft = fExposeTop = INT_MAX;
		fExposeRight = fExposeBottom = INT_MIN;
		// A window smaller than its content shows parts of it that are
		// not where they are in the content: all of it goes back.
		if (fWidth < fContentWidth) {
			left = 0;
			right = fContentWidth - 1;
		}
		if (fHeight < fContentHeight) {
			top = 0;
			bottom = fContentHeight - 1;
		}

		PutRect(left, top, right, bottom);
		left = std::max<int32>(left, 0);
		top = std::max<int32>(top, 0);
		right = std::min(right, fContentWidth - 1);
		bottom = std::min(bottom, fContentHeight - 1);
		if (left > right || top > bottom)
			return;
		// The units those pixels belong to.
		frame = BRect(left / fScale, top / fScale, right / fScale,
			bottom / fScale);
		frame.OffsetBy(-fContentOffset.x, -fContentOffset.y);
	}
	BMessage redraw(kMsgRedraw);
	redraw.AddRect("frame", frame);
	Send(redraw, kEventTimeout);
}


void
X11Window::OnButtonPress(XEvent& event)
{
	const XButtonEvent& button = event.xbutton;
	fDisplay.ToolTip().Pressed();
	// Every press says where the window is, even where nothing told it
	// that its tray's panel had moved.
	SetWindowOrigin(button.x_root - button.x, button.y_root - button.y);
	if (button.button >= 4 && button.button <= 7) {
		BMessage wheel(B_MOUSE_WHEEL_CHANGED);
		wheel.AddInt64("when", system_time());
		float delta = (button.button == 4 || button.button == 6) ? -1.0f : 1.0f;
		bool vertical = button.button <= 5;
		wheel.AddFloat("be:wheel_delta_x", vertical ? 0.0f : delta);
		wheel.AddFloat("be:wheel_delta_y", vertical ? delta : 0.0f);
		Send(wheel, kEventTimeout);
		return;
	}
	uint32 buttons = X11ButtonsFromState(button.state)
		| X11ButtonFlag(button.button);
	SendMouse(B_MOUSE_DOWN, event, button.x, button.y, button.state, buttons);
}


void
X11Window::OnButtonRelease(XEvent& event)
{
	const XButtonEvent& button = event.xbutton;
	if (button.button >= 4 && button.button <= 7)
		return;
	uint32 buttons = X11ButtonsFromState(button.state)
		& ~X11ButtonFlag(button.button);
	SendMouse(B_MOUSE_UP, event, button.x, button.y, button.state, buttons);
}


void
X11Window::OnMotion(XEvent& event)
{
	// Only the latest of a run of moves matters.
	::Display* display = fDisplay.Connection();
	Window id = fId;
	while (XEventsQueued(display, QueuedAlready) > 0) {
		XEvent next;
		XPeekEvent(display, &next);
		if (next.type != MotionNotify || next.xmotion.window != id)
			break;
		XNextEvent(display, &event);
	}
	const XMotionEvent& motion = event.xmotion;
	PointerCame();
	// A drag shows no tips.
	if (X11ButtonsFromState(motion.state) != 0)
		fDisplay.ToolTip().Pressed();
	else {
		fDisplay.ToolTip().PointerMoved(*this, WindowPoint(motion.x, motion.y),
			motion.x_root, motion.y_root);
	}
	SendMouse(B_MOUSE_MOVED, event, motion.x, motion.y, motion.state,
		X11ButtonsFromState(motion.state));
}


void
X11Window::OnEnter(XEvent& event)
{
	SetWindowOrigin(event.xcrossing.x_root - event.xcrossing.x,
		event.xcrossing.y_root - event.xcrossing.y);
	PointerCame();
	// Not when a grab ends (a menu closed over the window): a tip comes
	// back only once the pointer moves.
	if (event.xcrossing.mode == NotifyNormal) {
		fDisplay.ToolTip().PointerMoved(*this,
			WindowPoint(event.xcrossing.x, event.xcrossing.y),
			event.xcrossing.x_root, event.xcrossing.y_root);
	}
}


void
X11Window::OnLeave(XEvent& event)
{
	fDisplay.ToolTip().PointerLeft(*this);
	// So that a view under the pointer learns that it has gone.
	if (event.xcrossing.mode == NotifyNormal) {
		SendMouse(B_MOUSE_MOVED, event, event.xcrossing.x, event.xcrossing.y,
			event.xcrossing.state, X11ButtonsFromState(event.xcrossing.state));
	}
}


void
X11Window::OnKey(XEvent& xevent)
{
	XKeyEvent& event = xevent.xkey;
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
X11Window::OnFocus(XEvent& xevent)
{
	const XFocusChangeEvent& event = xevent.xfocus;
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
X11Window::OnConfigure(XEvent& event)
{
	if (event.xconfigure.window != fId)
		return;
	SizeChanged(event.xconfigure.width, event.xconfigure.height);
	// A window manager's own notice is in root coordinates; the server's
	// is relative to the parent, which may be a frame.
	if (event.xconfigure.send_event)
		SetWindowOrigin(event.xconfigure.x, event.xconfigure.y);
	else
		RefreshOrigin();
}


void
X11Window::OnReparent(XEvent& event)
{
	if (event.xreparent.window != fId)
		return;
	Reparented(event.xreparent);
	RefreshOrigin();
}


void
X11Window::OnMap(XEvent&)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fMapped = true;
	}
	RefreshOrigin();
	Mapped();
}


void
X11Window::OnUnmap(XEvent&)
{
	std::lock_guard<std::mutex> lock(fLock);
	fMapped = false;
}


void
X11Window::OnDestroy(XEvent& event)
{
	Window id = fId;
	if (event.xdestroywindow.window != id || fDestroying)
		return;
	// Someone else destroyed it: an embedder that took the icon with it
	// when it ended. Make it again, as it was.
	bool shown = fShown;
	if (shown)
		Forget();
	fShown = false;
	fId = None;
	fDisplay.Unregister(id);
	Create();
	if (shown)
		Show();
}


void
X11Window::OnClientMessage(XEvent& event)
{
	MessageArrived(event.xclient);
}

} // namespace BPrivate
