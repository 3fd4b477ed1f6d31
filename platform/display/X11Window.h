// What every surface's X window has in common, shared by the surface's
// handle and the display thread (each holds a reference, so neither
// outlives the other's use). The kinds of surface derive from it:
// X11DecoratedWindow (a top-level window the window manager frames),
// X11Popup (a menu) and X11TrayIcon (an item docked into a tray); each
// overrides the hooks below where it behaves differently.
//
// The part under fLock is what window threads touch: the surface's own
// copy of its pixels, where the surface lies on the screen, how window
// coordinates map onto it and what of it the X window shows. The rest
// belongs to the display thread.
//
// A window thread presents its pixels itself: it copies them in and puts
// the rows that differ from the surface's copy to the X window on the
// shared connection (Xlib is thread-safe once XInitThreads has run), then
// flushes, without waking the display thread and without waiting for the
// server; pixels all as they were send nothing and flush nothing. Only
// should the flush have read events from the connection (Xlib's flush
// reads what has arrived), which the display thread's poll then would not
// see, is that thread woken to take them. The display thread puts pixels
// too, from the same copy, to answer an Expose.
//
// Coordinates: window unit (x, y) is surface unit (x, y) + contentOffset,
// and each surface unit is fScale x fScale surface pixels (the display's
// scale; a tray icon in a large slot may magnify it further). The
// surface's pixels are `fContentWidth` by `fContentHeight`, and surface
// pixel (x, y) is X window pixel (x, y) + (fInsetX, fInsetY): zero but for
// a tray icon that its tray makes larger than its content. Screen places
// (frames, fOrigin) are in platform units, X's own in device pixels: one
// unit is fScreenScale of them.
//
// X events reach the window through one handler per event type, looked up
// in a table.
#ifndef _X11_WINDOW_H
#define _X11_WINDOW_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <X11/Xlib.h>

#include <Messenger.h>

#include "Display.h"

class BMessage;

namespace BPrivate {

class ToolTipAreas;
class X11Display;

class X11Window : public std::enable_shared_from_this<X11Window> {
public:
	virtual ~X11Window();

	X11Window(const X11Window&) = delete;
	X11Window& operator=(const X11Window&) = delete;

	// Any thread.
	// Copies the part `area` (window coordinates) of pixels into the
	// surface's own, magnified where the surface's scale is a multiple of
	// theirs, and shows those that changed.
	void Present(const PixelView& pixels, BRect area);
	// Takes a new frame: the surface's pixels follow its size at once, the
	// X window when the display thread gets to ApplyFrame.
	void StoreFrame(BRect frame);
	void StoreContentOffset(BPoint offset);
	BPoint Origin() const;
	// Screen units per window unit (see Surface::Magnification).
	int32 Magnification() const;
	// The X window, once the display thread has made it (None before).
	Window Id() const { return fId.load(); }
	// Sends a message to the window, giving up after timeout.
	void Send(BMessage& message, bigtime_t timeout) const;
	// The tool tips of the window's views; null when it has none.
	const std::shared_ptr<ToolTipAreas>& ToolTips() const { return fToolTips; }

	// Display thread only.
	void Create();
	void Destroy();
	void Show();
	void Hide();
	virtual void Activate() {}
	virtual void ApplyFrame();
	void ApplyTitle(const std::string& title);
	void HandleEvent(XEvent& event);
	// Asks the server where the window is now and tells the window.
	void RefreshOrigin();

protected:
	X11Window(X11Display& display, const SurfaceOptions& options,
		BMessenger events);

	// Any thread: where the kind puts a frame it is given (a popup keeps
	// on the screen).
	virtual BRect Placed(BRect frame) const;

	// Display thread only: what the kinds of surface do their own way.
	// The attributes the X window is made with.
	virtual void AdjustAttributes(XSetWindowAttributes& attributes,
		unsigned long& mask) const;
	// Whether the surface's place on the screen is its window's (a tray
	// icon's is not: it is one part of its window, placed by its tray).
	virtual bool OwnsPlace() const { return true; }
	virtual bool TakesFocus() const { return false; }
	virtual Atom WindowType() const;
	// Properties of the kind's own, set once the X window is made.
	virtual void SetKindProperties() {}
	// Shown and hidden; Forget: shown no more because the X window is
	// going or has gone.
	virtual void Map();
	virtual void Unmap();
	virtual void Forget() {}
	// The X window became viewable.
	virtual void Mapped() {}
	// The server has painted the background of part of the X window.
	virtual void Exposed() {}
	// Tells the window manager (or tray) the size the window wants.
	virtual void SetSizeHints() {}
	// The X window's size has changed (by the server's word).
	virtual void SizeChanged(int width, int height);
	virtual void Reparented(const XReparentEvent& event) { (void)event; }
	// The pointer moved over the window or came into it.
	virtual void PointerCame() {}
	virtual void MessageArrived(const XClientMessageEvent& event);

	// Display thread only, for the kinds.
	const std::string& Title() const { return fTitle; }
	void SetWindowOrigin(int x, int y);
	// Makes the X window again, with another visual and depth (the old
	// one goes); what is shown and where stays as it was.
	void Recreate(Visual* visual, int depth);
	// The frame and the content's size, read under fLock.
	void Geometry(BRect* frame, int32* width, int32* height) const;
	// Any thread, fLock held.
	void ResizePixels(int32 width, int32 height, bool keep);
	bool PutRect(int32 left, int32 top, int32 right, int32 bottom);

	X11Display& fDisplay;
	const int32 fScreenScale;
	const std::string fClassName;
	const BMessenger fEvents;
	const SurfaceColor fBackground;
	const std::shared_ptr<ToolTipAreas> fToolTips;

	mutable std::mutex fLock;
	BRect fFrame; // as asked, or as placed by the kind
	BPoint fContentOffset;
	int32 fScale; // surface pixels per window unit
	int32 fContentWidth;
	int32 fContentHeight;
	std::unique_ptr<uint32[]> fPixels;
	BPoint fOrigin; // the screen point of surface pixel (0, 0)
	int fInsetX;    // surface (0, 0) in the X window
	int fInsetY;
	// Written by the display thread, with fLock held.
	int fWidth; // the X window's size
	int fHeight;
	bool fMapped;
	XImage* fImage; // over fPixels, made by PutRect
	const uint32* fImagePixels;
	// What the X window is made of: the display's visual and depth unless
	// a kind chose others (a tray icon in a tray with a visual of its own),
	// with a GC of the window's own then.
	Visual* fVisual;
	int fDepth;
	GC fOwnGC;

	// Display thread only.
	std::atomic<Window> fId;
	// Made with the X window, and let go of once it has gone: a colormap
	// of its own when its visual is not the display's.
	Colormap fOwnColormap;
	int fWindowX; // the X window's (0, 0) on the screen
	int fWindowY;
	bool fShown;
	// What the window has been told of its place and size, so that only a
	// change made by someone else (the window manager) is reported.
	BPoint fToldOrigin;
	int fToldWidth;
	int fToldHeight;

private:
	using EventHandler = void (X11Window::*)(XEvent& event);
	static const EventHandler* EventHandlers();

	void SetProperties();
	void ReleaseVisualResources();
	bool CopyIn(const PixelView& pixels, int32 left, int32 top, int32 right,
		int32 bottom);
	BPoint WindowPoint(int x, int y) const;
	void SendMouse(uint32 what, const XEvent& event, int x, int y,
		unsigned int state, uint32 buttons);

	void OnExpose(XEvent& event);
	void OnButtonPress(XEvent& event);
	void OnButtonRelease(XEvent& event);
	void OnMotion(XEvent& event);
	void OnEnter(XEvent& event);
	void OnLeave(XEvent& event);
	void OnKey(XEvent& event);
	void OnFocus(XEvent& event);
	void OnConfigure(XEvent& event);
	void OnReparent(XEvent& event);
	void OnMap(XEvent& event);
	void OnUnmap(XEvent& event);
	void OnDestroy(XEvent& event);
	void OnClientMessage(XEvent& event);

	// Display thread only.
	std::string fTitle;
	bool fDestroying;
	bool fActive;
	// Exposed parts not yet answered, X window pixels.
	int fExposeLeft, fExposeTop, fExposeRight, fExposeBottom;
};

// Shared by the kinds: surface sizes and X coordinates from BRect values.
namespace X11Geometry {

// Pixels from low to high, both in (BRect(0, 0, 8, 15) is 9 wide), at
// least 1 and at most what a bitmap may be.
int32 PixelsAcross(float low, float high);
// The same, scale pixels to each unit, and never more than a bitmap may be.
int32 PixelsAcross(float low, float high, int32 scale);
// A screen coordinate as X takes it (16 bits), whatever the frame said.
int Coordinate(float value);

} // namespace X11Geometry

} // namespace BPrivate

#endif // _X11_WINDOW_H
