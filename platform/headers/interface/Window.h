// A window: a looper whose thread dispatches the events of its views. It
// owns a B_RGB32 bitmap the size of its bounds that its views draw into;
// after each message that drew, the changed part goes to the display
// (an X window, or nothing when headless) through PresentBacking. Show()
// the first time makes the window's surface and starts the thread.
// Quit() deletes the window with its views, in the window's thread when
// it runs. Mouse messages go to the view under "where" (window
// coordinates), key messages to the focus view (or to the window's own
// MessageReceived when there is none); a click makes no view the focus by
// itself. The window keeps a few keys for itself: Tab and Shift+Tab move
// the focus through the navigable views in the order of the tree, and a
// closable window asks itself to quit on Command+W or Control+W. Its views
// hang under a root view as large as the window.
#ifndef _WINDOW_H
#define _WINDOW_H

#include <memory>
#include <vector>

#include <InterfaceDefs.h>
#include <Looper.h>
#include <Messenger.h>
#include <Rect.h>

class BBitmap;
class BButton;
class BView;

namespace BPrivate {
class Surface;
class ToolTipAreas;
struct PixelView;
} // namespace BPrivate

enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21,
};

enum {
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_CLOSABLE = 0x00000020,
	B_NOT_ZOOMABLE = 0x00000040,
	B_NOT_MINIMIZABLE = 0x00004000,
	B_NOT_RESIZABLE = 0x00000002,
	B_NOT_H_RESIZABLE = 0x00000004,
	B_NOT_V_RESIZABLE = 0x00000008,
	B_AVOID_FRONT = 0x00000080,
	B_AVOID_FOCUS = 0x00002000,
	B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
	B_OUTLINE_RESIZE = 0x00001000,
	B_NO_WORKSPACE_ACTIVATION = 0x00000100,
	B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000,
	B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

class BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	virtual ~BWindow();

	virtual void Quit();
	void Close() { Quit(); }
	virtual bool QuitRequested();
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void WindowActivated(bool active);
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;
	void Activate(bool active = true);
	bool IsActive() const;
	virtual thread_id Run();

	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	BView* FindView(BPoint point) const;
	BView* CurrentFocus() const;

	BRect Bounds() const;
	BRect Frame() const;
	void MoveTo(BPoint point);
	void MoveTo(float x, float y);
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	void SetTitle(const char* title);
	const char* Title() const;
	window_type Type() const;
	uint32 Flags() const;
	void SetFlags(uint32 flags);

	void ConvertToScreen(BPoint* point) const;
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertFromScreen(BPoint* point) const;
	BPoint ConvertFromScreen(BPoint point) const;

	void SetDefaultButton(BButton* button);
	BButton* DefaultButton() const;

	// Draws what has been invalidated and shows what has been drawn.
	void UpdateIfNeeded();
	void Flush() const;
	void Sync() const;

	// The pixels the window's views have drawn, B_RGB32; on a dense screen
	// each unit of the window is several pixels of it (BackingPixels).
	const BBitmap* Backing() const;

protected:
	// The platform's internals: how finished pixels reach the screen. The
	// tray of the deskbar service presents each item on a surface of its
	// own; every other window has one surface for all of it.
	virtual void PresentBacking(BRect dirty);
	BPrivate::Surface* Surface() const;
	// Backing() as the display takes it, at the window's scale.
	BPrivate::PixelView BackingPixels() const;
	// Draws only inside area (window coordinates) from now on, for a
	// window whose surfaces show only that part of it; what comes into
	// the area is drawn again.
	void SetDrawnArea(BRect area);
	// Makes the surface at the first Show(): by default one of kind Normal
	// with the window's frame and title, from Display::Default(), sending
	// its events to events. A window that shows its pixels some other way
	// may return null.
	virtual std::unique_ptr<BPrivate::Surface> MakeSurface(
		const BMessenger& events);
	// The views' tool tips, for the surfaces the window makes
	// (SurfaceOptions::toolTips).
	std::shared_ptr<BPrivate::ToolTipAreas> ToolTips() const;
	// Window coordinates to the screen and back; by default through the
	// surface's ScreenOrigin() and content offset, or unchanged when
	// there is no surface.
	virtual BPoint WindowToScreen(BPoint point) const;
	virtual BPoint ScreenToWindow(BPoint point) const;
	// Called in the window's thread when the loop has ended: the views
	// are deleted here, in the thread they lived in.
	virtual void LoopEnded();

private:
	friend class BView;
	friend class BBitmap;
	struct State;

	// A window whose pixels are those of a bitmap accepting views.
	BWindow(BBitmap* bitmap);
	void MakeRoot();
	// The bitmap is going away: draw nothing more into it.
	void DetachBitmap();

	void InvalidateArea(BRect area);
	// Fills and draws the views over area (window coordinates) now.
	void DrawArea(BRect area);
	void DrawTree(BView* view, BRect area);
	// Hands what has been drawn since the last time to PresentBacking.
	void PresentDirty();
	void ForgetView(BView* view);
	void DeleteViews();
	void ResizeBacking(float width, float height);
	// Makes the backing scale pixels per unit, empty, and draws it all.
	void SetScale(int32 scale);
	void DispatchMouse(BMessage* message, BHandler* handler);
	void DispatchKey(BMessage* message);
	// The window's own keys; true when the key was one of them.
	bool HandleWindowKey(BMessage* message);
	// The views Tab stops at, in the order of the tree.
	std::vector<BView*> NavigableViews() const;
	// To the next navigable view (direction 1) or the previous one (-1).
	void MoveFocus(int32 direction);
	void NotifyActivated(BView* view, bool active);

	std::unique_ptr<State> fState;
};

#endif // _WINDOW_H
