/*
 * Keeps the shown popups in a stack of plain pointers and lets the top one hold both grabs. Shown
 * and Hidden change the stack, and Retry repeats a failed grab. A popup must be Hidden before it
 * is destroyed.
 */
#include "X11PopupGrab.h"

#include <algorithm>

#include "X11Popup.h"

namespace BPrivate {

X11PopupGrab::X11PopupGrab(::Display* connection) :
	fConnection(connection),
	fGrabbed(nullptr)
{
}


void
X11PopupGrab::Shown(X11Popup* popup)
{
	std::erase(fPopups, popup);
	fPopups.push_back(popup);
	Grab(popup);
}


void
X11PopupGrab::Hidden(X11Popup* popup)
{
	// Taken before the erase: a popup lower in the stack leaves without touching the grab.
	bool wasTop = !fPopups.empty() && fPopups.back() == popup;
	std::erase(fPopups, popup);
	if (fGrabbed == popup)
		fGrabbed = nullptr;
	if (!wasTop)
		return;
	if (fPopups.empty()) {
		XUngrabPointer(fConnection, CurrentTime);
		XUngrabKeyboard(fConnection, CurrentTime);
		fGrabbed = nullptr;
	} else
		Grab(fPopups.back());
}


void
X11PopupGrab::Retry(X11Popup* popup)
{
	if (!fPopups.empty() && fPopups.back() == popup && fGrabbed != popup)
		Grab(popup);
}


bool
X11PopupGrab::Grab(X11Popup* popup)
{
	Window id = popup->Id();
	if (id == None)
		return false;
	int pointer = XGrabPointer(fConnection, id, False,
		ButtonPressMask | ButtonReleaseMask | PointerMotionMask
			| EnterWindowMask | LeaveWindowMask,
		GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
	int keyboard = XGrabKeyboard(fConnection, id, False, GrabModeAsync,
		GrabModeAsync, CurrentTime);
	// One grab without the other counts as none, so Retry asks for both again.
	bool grabbed = pointer == GrabSuccess && keyboard == GrabSuccess;
	fGrabbed = grabbed ? popup : nullptr;
	return grabbed;
}

} // namespace BPrivate
