// The pointer and keyboard grab of shown popups, on the display thread:
// the last popup shown holds both; when it goes, the one shown before it
// takes them back, and the last one to go lets them go. Without owner
// events, every press anywhere comes to the holder in its coordinates: a
// press outside a menu is how it learns to close.
#ifndef _X11_POPUP_GRAB_H
#define _X11_POPUP_GRAB_H

#include <vector>

#include <X11/Xlib.h>

namespace BPrivate {

class X11Popup;

class X11PopupGrab {
public:
	explicit X11PopupGrab(::Display* connection);

	void Shown(X11Popup* popup);
	void Hidden(X11Popup* popup);
	// A grab that failed because another client held one is tried again
	// when the pointer comes by the popup that should hold it.
	void Retry(X11Popup* popup);

private:
	bool Grab(X11Popup* popup);

	::Display* fConnection;
	std::vector<X11Popup*> fPopups; // shown, the last one on top
	X11Popup* fGrabbed;             // the one that holds the grab, if any
};

} // namespace BPrivate

#endif // _X11_POPUP_GRAB_H
