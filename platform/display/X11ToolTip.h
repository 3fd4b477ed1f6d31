// The display's tool tip: one for the whole display, since there is one
// pointer. It follows the pointer over the surfaces' X windows and shows
// the tip of the view under it (ToolTipAreas.h) once the pointer has
// rested there for a while, in a window of its own: override-redirect, of
// type _NET_WM_WINDOW_TYPE_TOOLTIP, below the pointer and inside its
// monitor, drawn at the display's scale (ToolTipPixels.h) and named after
// its text. The tip goes when the pointer leaves the window or moves to
// another tip, on any press, when a menu opens and when the window it was
// shown for hides or goes; while shown, it follows a change of its text.
//
// Display thread only, but for the one listener it keeps on the areas of
// the window the pointer rests on: that is called in the thread that changed
// them and only posts to the display thread. The display owns it; the
// rest is done by the display's loop, which sleeps no longer than
// PollTimeout() and then calls CheckTime().
#ifndef _X11_TOOL_TIP_H
#define _X11_TOOL_TIP_H

#include <memory>
#include <string>

#include <OS.h>
#include <Point.h>

namespace BPrivate {

class ToolTipAreas;
class X11Display;
class X11Window;
class X11ToolTipWindow;

class X11ToolTip {
public:
	explicit X11ToolTip(X11Display& display);
	~X11ToolTip();

	X11ToolTip(const X11ToolTip&) = delete;
	X11ToolTip& operator=(const X11ToolTip&) = delete;

	// The pointer moved over window to where (window coordinates), at
	// rootX, rootY on the screen (device pixels).
	void PointerMoved(X11Window& window, BPoint where, int rootX, int rootY);
	void PointerLeft(X11Window& window);
	void Pressed();
	void MenuOpened();
	// The window hides, or its X window goes.
	void WindowGone(X11Window& window);

	// How long the loop may sleep, in milliseconds (-1: until woken).
	int PollTimeout() const;
	void CheckTime();

	// Whether a tip shows now, and its text (for the display's tests).
	bool IsShown() const { return fShown; }

private:
	void Disarm();
	void StopListening();
	void Hide();
	// Shows, changes or hides the tip for the text under a resting pointer.
	void TextsChanged();
	bool Draw();

	X11Display& fDisplay;
	// The window the pointer is over, where, and since when it rests.
	const X11Window* fOwner;
	std::weak_ptr<X11Window> fOwnerWindow;
	std::shared_ptr<ToolTipAreas> fAreas;
	BPoint fWhere;
	BPoint fPointer;     // screen units
	bigtime_t fDeadline; // 0: not resting
	bool fShown;
	std::string fText;
	int32 fListener; // on fAreas while the pointer rests, 0 otherwise
	std::shared_ptr<X11ToolTipWindow> fWindow;
};

} // namespace BPrivate

#endif // _X11_TOOL_TIP_H
