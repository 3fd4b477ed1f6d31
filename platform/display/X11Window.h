// One surface's X window, shared by the surface's handle and the display
// thread (each holds a reference, so neither outlives the other's use).
//
// The part under fLock is what window threads touch: the surface's own
// copy of its pixels, what changed in them since the last send, where the
// surface lies on the screen and how window coordinates map onto it. The
// rest belongs to the display thread, which alone calls Xlib.
//
// Coordinates: window pixel (x, y) is surface pixel (x, y) + contentOffset.
// The surface's pixels are `fContentWidth` by `fContentHeight`. A tray icon
// keeps that size whatever size its embedder gives the X window, and sits
// centred in it: surface pixel (x, y) is X window pixel (x, y) + centring.
#ifndef _X11_WINDOW_H
#define _X11_WINDOW_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <X11/Xlib.h>

#include <Messenger.h>

#include "Display.h"

class BBitmap;
class BMessage;

namespace BPrivate {

class X11Display;

class X11Window : public std::enable_shared_from_this<X11Window> {
public:
	X11Window(X11Display& display, const SurfaceOptions& options,
		BMessenger events);
	~X11Window();

	X11Window(const X11Window&) = delete;
	X11Window& operator=(const X11Window&) = delete;

	// Any thread.
	// Copies the part `area` (window coordinates) of bits into the surface's
	// pixels. True when the display thread must be told to send them.
	bool StorePixels(const BBitmap& bits, BRect area);
	// Takes a new frame: the surface's pixels follow its size at once, the
	// X window when the display thread gets to ApplyFrame.
	void StoreFrame(BRect frame);
	void StoreContentOffset(BPoint offset);
	BPoint Origin() const;
	SurfaceKind Kind() const { return fKind; }
	// The X window, once the display thread has made it (None before).
	Window Id() const { return fId.load(); }

	// Display thread only.
	void Create();
	void Destroy();
	void Show();
	void Hide();
	void Activate();
	void ApplyFrame();
	void ApplyTitle(const std::string& title);
	void SendPixels();
	void HandleEvent(XEvent& event);

	// Display thread only, for the tray.
	int32 ContentWidth() const;
	int32 ContentHeight() const;
	bool IsShown() const { return fShown; }
	const std::string& ClassName() const { return fClassName; }
	const BMessenger& Events() const { return fEvents; }
	// The window is about to be handed to an embedder: plain background
	// (a ParentRelative one would make a parent of another depth fail) and
	// its own size.
	void PrepareForEmbedder();
	// The window now lives in `parent` (root, the fallback or an embedder).
	void ParentChanged(Window parent);
	// Asks the server where the window is now and tells the window.
	void RefreshOrigin();
	// Sends a message to the window, giving up after timeout.
	void Send(BMessage& message, bigtime_t timeout) const;

private:
	void SetProperties();
	void SetSizeHints();
	void SetWindowOrigin(int x, int y);
	void SizeChanged(int width, int height);
	void ResizePixels(int32 width, int32 height, bool keep);
	void PutRect(int32 left, int32 top, int32 right, int32 bottom);
	BPoint WindowPoint(int x, int y) const;
	void SendMouse(uint32 what, const XEvent& event, int x, int y,
		unsigned int state, uint32 buttons);
	void SendKey(XKeyEvent& event);
	void Exposed(const XExposeEvent& event);
	void FocusChanged(const XFocusChangeEvent& event);
	void MessageArrived(const XClientMessageEvent& event);
	BRect ClampedToScreen(BRect frame) const;

	X11Display& fDisplay;
	const SurfaceKind fKind;
	const bool fResizable;
	const std::string fClassName;
	const BMessenger fEvents;

	mutable std::mutex fLock;
	BRect fFrame;               // as asked (popups: kept on screen)
	BPoint fContentOffset;
	int32 fContentWidth;
	int32 fContentHeight;
	std::unique_ptr<uint32[]> fPixels;
	// What changed since the last send, surface pixels, both edges in.
	int32 fDirtyLeft, fDirtyTop, fDirtyRight, fDirtyBottom;
	bool fScheduled;
	BPoint fOrigin;             // the screen point of surface pixel (0, 0)

	// Display thread only.
	std::atomic<Window> fId;
	std::string fTitle;
	XImage* fImage;
	const uint32* fImagePixels;
	int fWidth;                 // the X window's size
	int fHeight;
	int fCenterX;               // surface (0, 0) in the X window
	int fCenterY;
	int fWindowX;               // the X window's (0, 0) on the screen
	int fWindowY;
	bool fShown;
	bool fMapped;
	bool fDestroying;
	bool fActivatePending;
	bool fActive;
	bool fParentRelative;
	// What the window has been told of its place and size, so that only a
	// change made by someone else (the window manager) is reported.
	BPoint fToldOrigin;
	int fToldWidth;
	int fToldHeight;
	// Exposed parts not yet answered, X window pixels.
	int fExposeLeft, fExposeTop, fExposeRight, fExposeBottom;
};

} // namespace BPrivate

#endif // _X11_WINDOW_H
