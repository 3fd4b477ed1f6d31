// A view: a rectangle of a window that draws itself and receives the
// window's events. Views form a tree under their window; every hook
// (AttachedToWindow, Draw, MouseDown, MessageReceived, ...) is called in
// the window's thread with the window locked, except that AddChild calls
// AttachedToWindow and AllAttached in the thread that adds the view, which
// must hold the window's lock. A view owns its children: deleting it
// deletes them.
//
// Drawing goes through the window's software renderer into the bitmap
// that backs the window (or the bitmap that holds the view), clipped to
// the view's bounds cut by its parents'; the window shows the result on
// the display after the message that drew has been handled, so drawing in
// a message handler needs no update request. An update (after Invalidate,
// or when the display asks) fills the view with its view colour, unless
// that is B_TRANSPARENT_COLOR, and then calls Draw. A new view draws black
// on white (high colour black, low and view colour white) in B_OP_COPY
// with be_plain_font.
//
// Between a mouse-down and the release of the last button, the view that
// took the press also gets the moves and the release, wherever the
// pointer is.
//
// The views a window holds hang under the window's own root view, as
// large as the window; the views added to the window itself are its
// children, yet their Parent() is NULL.
//
// A view's tool tip is shown when the pointer rests on the view (and on
// no deeper view with a tip of its own), and in the trays that show tips
// of their items; a new text replaces the one shown. NULL or an empty
// text removes it.
//
// Archive adds "_frame" (rect), "_resize_mode" and "_flags" (int32),
// "_color" (the view colour, B_RGB_COLOR_TYPE: red, green, blue, alpha),
// and with deep the children's archives in order as "_views". The archive
// constructor restores those it finds and leaves the defaults for the
// rest.
#ifndef _VIEW_H
#define _VIEW_H

#include <string>
#include <vector>

#include <Font.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>

class BBitmap;
class BMessage;
class BWindow;

namespace BPrivate {
class Renderer;
struct ViewCodeOwner;
} // namespace BPrivate

class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	BView(BMessage* archive);
	virtual ~BView();

	static BArchivable* Instantiate(BMessage* archive);
	virtual status_t Archive(BMessage* archive, bool deep = true) const;

	// Hooks.
	virtual void AttachedToWindow();
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void AllDetached();
	virtual void MessageReceived(BMessage* message);
	virtual void Draw(BRect updateRect);
	virtual void DrawAfterChildren(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit,
		const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void KeyUp(const char* bytes, int32 numBytes);
	virtual void Pulse();
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void WindowActivated(bool active);
	virtual void MakeFocus(bool focus = true);

	// The tree.
	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	bool RemoveSelf();
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* NextSibling() const;
	BView* PreviousSibling() const;
	BView* Parent() const;
	// The first descendant, depth first, that bears the name.
	BView* FindView(const char* name) const;
	BWindow* Window() const;

	// Geometry. Frame() is in the parent's coordinates, Bounds() in the
	// view's own, starting at (0, 0).
	BRect Bounds() const;
	BRect Frame() const;
	void MoveBy(float dx, float dy);
	void MoveTo(BPoint where);
	void MoveTo(float x, float y);
	void ResizeBy(float dx, float dy);
	void ResizeTo(float width, float height);

	void ConvertToScreen(BPoint* point) const;
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertToScreen(BRect* rect) const;
	BRect ConvertToScreen(BRect rect) const;
	void ConvertFromScreen(BPoint* point) const;
	BPoint ConvertFromScreen(BPoint point) const;
	void ConvertToParent(BPoint* point) const;
	BPoint ConvertToParent(BPoint point) const;
	void ConvertFromParent(BPoint* point) const;
	BPoint ConvertFromParent(BPoint point) const;

	void SetResizingMode(uint32 mode);
	uint32 ResizingMode() const;
	void SetFlags(uint32 flags);
	uint32 Flags() const;

	bool IsFocus() const;
	bool IsHidden() const;
	void Show();
	void Hide();

	// Reports the pointer in view coordinates and the buttons held; with
	// checkMessageQueue, those of the mouse message being handled.
	void GetMouse(BPoint* location, uint32* buttons,
		bool checkMessageQueue = true);

	// Drawing state.
	virtual void SetViewColor(rgb_color color);
	void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color ViewColor() const;
	void SetHighColor(rgb_color color);
	void SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color HighColor() const;
	void SetLowColor(rgb_color color);
	void SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color LowColor() const;
	void SetDrawingMode(drawing_mode mode);
	drawing_mode DrawingMode() const;
	void SetPenSize(float size);
	float PenSize() const;
	void MovePenTo(BPoint point);
	void MovePenTo(float x, float y);
	BPoint PenLocation() const;

	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	void GetFont(BFont* font) const;
	void SetFontSize(float size);
	void GetFontHeight(font_height* height) const;
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;

	// Drawing.
	void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
	void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
	void StrokeLine(BPoint start, BPoint end, const pattern& p = B_SOLID_HIGH);
	void StrokeLine(BPoint end, const pattern& p = B_SOLID_HIGH);
	void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
	void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
	void FillRoundRect(BRect rect, float xRadius, float yRadius,
		const pattern& p = B_SOLID_HIGH);
	void StrokeRoundRect(BRect rect, float xRadius, float yRadius,
		const pattern& p = B_SOLID_HIGH);
	void DrawString(const char* string, BPoint location);
	void DrawString(const char* string, int32 length, BPoint location);
	void DrawString(const char* string);
	void DrawBitmap(const BBitmap* bitmap, BPoint where);
	void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);

	void SetToolTip(const char* text);
	// NULL when the view has none.
	const char* ToolTipText() const;

	void Invalidate();
	void Invalidate(BRect rect);
	void Flush() const;
	void Sync() const;

private:
	friend class BWindow;
	friend class BBitmap;
	friend struct BPrivate::ViewCodeOwner;

	// A window's root view: the window's whole area, drawing nothing.
	struct RootTag {};
	BView(RootTag, BRect bounds);
	bool IsRoot() const { return fIsRoot; }

	// Joins the window: registers the view and its children as handlers
	// and calls AttachedToWindow, parents before children.
	void AttachTo(BWindow* window);
	// Then AllAttached, children before parents.
	void CallAllAttached();
	// Leaves it: DetachedFromWindow, AllDetached, then unregisters.
	void DetachFrom(BWindow* window);
	BPoint OriginInWindow() const;
	// The part of the window the view may draw in: its bounds cut by those
	// of its parents, in window coordinates.
	BRect VisibleInWindow() const;
	// Sets the window's renderer up for this view; null when nothing of
	// the view can be drawn.
	BPrivate::Renderer* PrepareDrawing();
	// Moves and sizes the view as its resizing mode says, after its
	// parent's size changed by dx, dy.
	void FollowParent(float dx, float dy);
	void InvalidateFrame(BRect frameInParent);
	// Tells the window's tool tips where the view and those under it that
	// have one show now.
	void PlaceToolTips();
	void PlaceToolTip();

	BRect fFrame;
	uint32 fResizingMode;
	uint32 fFlags;
	BView* fParent;
	std::vector<BView*> fChildren;
	BWindow* fWindow;
	bool fHidden;
	bool fIsRoot = false;

	rgb_color fViewColor;
	rgb_color fHighColor;
	rgb_color fLowColor;
	drawing_mode fDrawingMode;
	float fPenSize;
	BPoint fPenLocation;
	BFont fFont;
	std::string fToolTip;
	// Whose code the view's drawing is (CodeOwner.h); zero for the
	// process's own, or that of the view it is in.
	uint64 fCodeOwner = 0;
};

#endif // _VIEW_H
