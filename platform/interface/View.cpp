/*
 * Implements the view tree: nested rectangles that draw, take input and follow their parent's
 * size. Each view keeps its frame in its parent's coordinates, and positions in the window are
 * summed up through the ancestors when needed. Attaching a subtree to a window registers its views
 * as handlers and runs their hooks; detaching undoes this and clears the window's pointers to
 * them. Drawing calls go through PrepareDrawing, which loads the view's own colours, pen, mode and
 * clip into the one renderer that the window's views share. Changes of geometry or visibility mark
 * areas of the window for redrawing and place the tool tips of the subtree anew.
 */
#include <View.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include <Bitmap.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "CodeOwner.h"
#include "Display.h"
#include "FontEngine.h"
#include "Renderer.h"
#include "TestHooks.h"
#include "WindowState.h"

namespace {

constexpr rgb_color kDefaultViewColor = { 255, 255, 255, 255 };
// Room a tool tip keeps for itself, enough for a few lines.
constexpr size_t kToolTipRoom = 128;
constexpr rgb_color kDefaultHighColor = { 0, 0, 0, 255 };
constexpr rgb_color kDefaultLowColor = { 255, 255, 255, 255 };

// How far an edge moves when its parent grows by delta, by the edge's
// nibble of the resizing mode.
float
EdgeShift(uint32 rule, float delta)
{
	// With a delta of 10, an edge tied to the far side moves 10, a centred one 5, and one with any
	// other rule stays where it is.
	switch (rule) {
		case _VIEW_RIGHT_:
		case _VIEW_BOTTOM_:
			return delta;
		case _VIEW_CENTER_:
			return delta / 2;
		default:
			return 0;
	}
}


// Guards sInkObserver, and stays held while the observer runs.
std::mutex sInkLock;
BPrivate::TextInkObserver sInkObserver;
// Tells whether an observer is set, so that drawing text without one needs neither the lock nor a
// scan of the glyphs.
std::atomic<bool> sInkObserved{ false };


bool
IsMouseMessage(uint32 what)
{
	return what == B_MOUSE_DOWN || what == B_MOUSE_UP || what == B_MOUSE_MOVED;
}

// The pixels of a glyph that it covers at all.
BPrivate::PixelRect
InkOf(const BPrivate::GlyphCoverage& glyph)
{
	// The box starts inside out, so that the first covered pixel sets all four edges. If no pixel
	// is covered, left stays greater than right and the result is an empty rect.
	int32 left = INT32_MAX, top = INT32_MAX, right = INT32_MIN,
		  bottom = INT32_MIN;
	for (int32 row = 0; row < glyph.height; row++) {
		for (int32 column = 0; column < glyph.width; column++) {
			if (glyph.alpha[row * glyph.pitch + column] == 0)
				continue;
			left = std::min(left, column);
			right = std::max(right, column);
			top = std::min(top, row);
			bottom = std::max(bottom, row);
		}
	}
	if (left > right)
		return BPrivate::PixelRect();
	// Row and column count from the glyph's corner; adding glyph.left and glyph.top puts the box
	// on the target, in its pixels and with inclusive edges.
	return BPrivate::PixelRect{ glyph.left + left, glyph.top + top,
		glyph.left + right, glyph.top + bottom };
}

} // namespace


void
BPrivate::SetTextInkObserver(TextInkObserver observer)
{
	std::lock_guard<std::mutex> lock(sInkLock);
	// Read before the move, which leaves observer in an unspecified state.
	sInkObserved = static_cast<bool>(observer);
	sInkObserver = std::move(observer);
}


BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags) :
	BHandler(name),
	fFrame(frame),
	fResizingMode(resizingMode),
	fFlags(flags),
	fParent(nullptr),
	fWindow(nullptr),
	fHidden(false),
	fViewColor(kDefaultViewColor),
	fHighColor(kDefaultHighColor),
	fLowColor(kDefaultLowColor),
	fDrawingMode(B_OP_COPY),
	fPenSize(1.0f),
	fFont(be_plain_font)
{
}


BView::BView(RootTag, BRect bounds) :
	BView(bounds, "_root_", B_FOLLOW_ALL, 0)
{
	// Parent() looks at this mark to hide the root from its children.
	fIsRoot = true;
	// The window fills what no view covers.
	fViewColor = B_TRANSPARENT_COLOR;
}


// Archived fields, each optional: "_frame" (rect), "_resize_mode" and
// "_flags" (int32), "_color" (the view colour, B_RGB_COLOR_TYPE, four
// bytes red, green, blue, alpha), and with a deep archive "_views", one
// archive per child in order.
BView::BView(BMessage* archive) :
	BHandler(archive),
	fFrame(0, 0, 0, 0),
	fResizingMode(B_FOLLOW_LEFT | B_FOLLOW_TOP),
	fFlags(0),
	fParent(nullptr),
	fWindow(nullptr),
	fHidden(false),
	fViewColor(kDefaultViewColor),
	fHighColor(kDefaultHighColor),
	fLowColor(kDefaultLowColor),
	fDrawingMode(B_OP_COPY),
	fPenSize(1.0f),
	fFont(be_plain_font)
{
	// Without an archive the defaults above stand.
	if (archive == nullptr)
		return;

	BRect frame;
	if (archive->FindRect("_frame", &frame) == B_OK)
		fFrame = frame;
	int32 value;
	if (archive->FindInt32("_resize_mode", &value) == B_OK)
		fResizingMode = (uint32)value;
	if (archive->FindInt32("_flags", &value) == B_OK)
		fFlags = (uint32)value;
	const void* data;
	ssize_t size;
	// The size is checked first, since the copy writes straight over the colour; data of another
	// length leaves the default.
	if (archive->FindData("_color", B_RGB_COLOR_TYPE, &data, &size) == B_OK
		&& size == (ssize_t)sizeof(rgb_color))
		std::memcpy(&fViewColor, data, sizeof(rgb_color));

	BMessage childArchive;
	// The children are numbered from 0 without gaps, and the first index that is not found ends
	// the loop. AddChild appends, so their order is kept.
	for (int32 i = 0; archive->FindMessage("_views", i, &childArchive) == B_OK;
		 i++) {
		BArchivable* object = instantiate_object(&childArchive);
		BView* child = dynamic_cast<BView*>(object);
		// The cast also gives null for an object that is not a view, which is then deleted here
		// because nothing else owns it.
		if (child != nullptr)
			AddChild(child);
		else
			delete object;
	}
}


BView::~BView()
{
	// Hooks called from here on are BView's own, as the derived part is already gone. A subclass
	// that relies on its DetachedFromWindow or AllDetached must be removed from its parent before
	// it is deleted.
	RemoveSelf();

	// The children go with the view.
	while (!fChildren.empty()) {
		// The child is unlinked before it is deleted. Its own destructor calls RemoveSelf, which
		// finds no parent and so leaves this list alone.
		BView* child = fChildren.back();
		fChildren.pop_back();
		child->fParent = nullptr;
		delete child;
	}
}


BArchivable*
BView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BView"))
		return nullptr;
	return new BView(archive);
}


status_t
BView::Archive(BMessage* archive, bool deep) const
{
	status_t status = BHandler::Archive(archive, deep);
	if (status != B_OK)
		return status;

	// The field names and types must match what the archive constructor looks up. The first
	// failure skips the remaining fields and is returned.
	status = archive->AddRect("_frame", fFrame);
	if (status == B_OK)
		status = archive->AddInt32("_resize_mode", (int32)fResizingMode);
	if (status == B_OK)
		status = archive->AddInt32("_flags", (int32)fFlags);
	if (status == B_OK) {
		status = archive->AddData("_color", B_RGB_COLOR_TYPE, &fViewColor,
			sizeof(rgb_color));
	}
	if (status != B_OK || !deep)
		return status;

	for (BView* child : fChildren) {
		BMessage childArchive;
		// A child that cannot archive itself is left out without failing the whole; a failure to
		// store a finished child archive does end it.
		if (child->Archive(&childArchive, true) == B_OK) {
			status = archive->AddMessage("_views", &childArchive);
			if (status != B_OK)
				return status;
		}
	}
	return B_OK;
}


// #pragma mark - Hooks


void
BView::AttachedToWindow()
{
}


// Runs once the views below have been attached and have had their own AllAttached.
void
BView::AllAttached()
{
}


// Runs for a parent before its children, while Window() still answers.
void
BView::DetachedFromWindow()
{
}


// Runs after the children have been detached, but before this view loses its window.
void
BView::AllDetached()
{
}


void
BView::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}


// Called by the window with the visible part to redraw, in this view's coordinates, after the view
// colour has been filled in and before the children draw.
void
BView::Draw(BRect)
{
}


// Called once the children are drawn, so what it paints lies on top of them.
void
BView::DrawAfterChildren(BRect)
{
}


void
BView::MouseDown(BPoint)
{
}


void
BView::MouseUp(BPoint)
{
}


void
BView::MouseMoved(BPoint, uint32, const BMessage*)
{
}


void
BView::KeyDown(const char*, int32)
{
}


void
BView::KeyUp(const char*, int32)
{
}


void
BView::Pulse()
{
}


// MoveTo calls this only for an attached view with B_FRAME_EVENTS set, and passes the new position
// in the parent's coordinates.
void
BView::FrameMoved(BPoint)
{
}


void
BView::FrameResized(float, float)
{
}


void
BView::WindowActivated(bool)
{
}


// Focus is one pointer in the window's state, so at most one view has it. Giving it up changes
// nothing unless this view holds it, and a detached view can neither take nor drop it.
void
BView::MakeFocus(bool focus)
{
	if (fWindow == nullptr)
		return;
	BWindow::State& state = *fWindow->fState;
	if (focus) {
		BView* previous = state.focus;
		if (previous == this)
			return;
		// The view that loses the focus is told while it still has it, so
		// that an override sees the change and redraws without its mark.
		if (previous != nullptr)
			previous->MakeFocus(false);
		state.focus = this;
	} else if (state.focus == this)
		state.focus = nullptr;
}


// #pragma mark - The tree


void
BView::AddChild(BView* child, BView* before)
{
	// A view has one parent at most, so a child must be removed before it is added elsewhere. The
	// window test also turns away a window's root, which has no parent.
	if (child == nullptr || child == this || child->fParent != nullptr
		|| child->fWindow != nullptr)
		return;

	// If before is null or not a child of this view, find returns the end and the child is
	// appended. With children A and B, passing B puts the new one between them.
	auto position = std::find(fChildren.begin(), fChildren.end(), before);
	fChildren.insert(position, child);
	// Set before attaching, because AttachTo works out the next handler and the tool tip's place
	// from the parent.
	child->fParent = this;

	if (fWindow != nullptr) {
		// The whole subtree is attached before the first AllAttached runs, so that hook can count
		// on its views having a window.
		child->AttachTo(fWindow);
		child->CallAllAttached();
		if (!fWindow->fState->isBitmapWindow)
			child->InvalidateFrame(child->fFrame);
	}
}


// The child is not deleted: after a true result it belongs to the caller, who may add it again.
bool
BView::RemoveChild(BView* child)
{
	if (child == nullptr || child->fParent != this)
		return false;

	BRect frame = child->fFrame;
	// Detached while still linked, so that the hooks see the parent and can convert coordinates.
	if (fWindow != nullptr)
		child->DetachFrom(fWindow);
	// Looked up only now, since the hooks may have changed the list.
	auto position = std::find(fChildren.begin(), fChildren.end(), child);
	if (position != fChildren.end())
		fChildren.erase(position);
	child->fParent = nullptr;
	InvalidateFrame(frame);
	return true;
}


bool
BView::RemoveSelf()
{
	if (fParent != nullptr)
		return fParent->RemoveChild(this);
	return false;
}


int32
BView::CountChildren() const
{
	return (int32)fChildren.size();
}


BView*
BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= (int32)fChildren.size())
		return nullptr;
	return fChildren[index];
}


BView*
BView::NextSibling() const
{
	if (fParent == nullptr)
		return nullptr;
	const std::vector<BView*>& siblings = fParent->fChildren;
	auto position = std::find(siblings.begin(), siblings.end(), this);
	if (position == siblings.end() || position + 1 == siblings.end())
		return nullptr;
	return *(position + 1);
}


BView*
BView::PreviousSibling() const
{
	if (fParent == nullptr)
		return nullptr;
	const std::vector<BView*>& siblings = fParent->fChildren;
	auto position = std::find(siblings.begin(), siblings.end(), this);
	if (position == siblings.end() || position == siblings.begin())
		return nullptr;
	return *(position - 1);
}


BView*
BView::Parent() const
{
	// The window's root view is the window's business.
	return fParent != nullptr && fParent->fIsRoot ? nullptr : fParent;
}


// Searches depth first: a child, then all below it, then the next child. With duplicate names the
// first one met this way wins, and this view itself is not tested.
BView*
BView::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	for (BView* child : fChildren) {
		if (child->Name() != nullptr && std::strcmp(child->Name(), name) == 0)
			return child;
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}


BWindow*
BView::Window() const
{
	return fWindow;
}


void
BView::AttachTo(BWindow* window)
{
	// Set first, since the tool tip's placement and the hooks below need the window.
	fWindow = window;
	window->AddHandler(this);
	// Messages a view does not handle go up the tree. Parent() gives null for children of the
	// root, so their next handler is the window itself.
	SetNextHandler(Parent() != nullptr ? (BHandler*)Parent() : window);
	PlaceToolTip();
	AttachedToWindow();

	// A child added by a hook above has been attached already.
	for (size_t i = 0; i < fChildren.size(); i++) {
		if (fChildren[i]->fWindow != window)
			fChildren[i]->AttachTo(window);
	}
}


void
BView::CallAllAttached()
{
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->CallAllAttached();
	AllAttached();
}


void
BView::DetachFrom(BWindow* window)
{
	// Runs top down, whereas AllDetached below runs once the children are done. The window is kept
	// until the end so that the hooks can still use it.
	DetachedFromWindow();
	for (size_t i = 0; i < fChildren.size(); i++) {
		if (fChildren[i]->fWindow == window)
			fChildren[i]->DetachFrom(window);
	}
	AllDetached();

	if (!fToolTip.empty())
		window->fState->toolTips->Remove(this);
	// Clears the window's focus, mouse and default button pointers where they name this view,
	// which would otherwise outlive it.
	window->ForgetView(this);
	window->RemoveHandler(this);
	SetNextHandler(nullptr);
	fWindow = nullptr;
}


// #pragma mark - Geometry


BRect
BView::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}


BRect
BView::Frame() const
{
	return fFrame;
}


void
BView::MoveBy(float dx, float dy)
{
	MoveTo(fFrame.left + dx, fFrame.top + dy);
}


void
BView::MoveTo(BPoint where)
{
	MoveTo(where.x, where.y);
}


void
BView::MoveTo(float x, float y)
{
	if (x == fFrame.left && y == fFrame.top)
		return;
	// Both the area left and the area now covered need a redraw. The children's frames are
	// relative to this view and move along unchanged, but their tool tips are kept by window area
	// and have to be placed again.
	BRect old = fFrame;
	fFrame.OffsetTo(x, y);
	if (fWindow == nullptr)
		return;
	InvalidateFrame(old);
	InvalidateFrame(fFrame);
	PlaceToolTips();
	if ((fFlags & B_FRAME_EVENTS) != 0)
		FrameMoved(fFrame.LeftTop());
}


void
BView::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}


void
BView::ResizeTo(float width, float height)
{
	float dx = width - fFrame.Width();
	float dy = height - fFrame.Height();
	if (dx == 0 && dy == 0)
		return;
	BRect old = fFrame;
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;

	// The children are adjusted by the change in size even without a window, so a layout stays
	// right when it is resized before being attached.
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->FollowParent(dx, dy);

	if (fWindow == nullptr)
		return;
	InvalidateFrame(old);
	InvalidateFrame(fFrame);
	PlaceToolTips();
	if ((fFlags & B_FRAME_EVENTS) != 0)
		FrameResized(width, height);
}


void
BView::FollowParent(float dx, float dy)
{
	float left = fFrame.left + EdgeShift((fResizingMode >> 12) & 0xf, dx);
	float top = fFrame.top + EdgeShift((fResizingMode >> 8) & 0xf, dy);
	float right = fFrame.right + EdgeShift((fResizingMode >> 4) & 0xf, dx);
	float bottom = fFrame.bottom + EdgeShift(fResizingMode & 0xf, dy);
	MoveTo(left, top);
	// An edge rule may push right past left. A view 20 wide whose right edge follows a parent that
	// shrinks by 30 gets width 0, not -10.
	ResizeTo(std::max(0.0f, right - left), std::max(0.0f, bottom - top));
}


BPoint
BView::OriginInWindow() const
{
	// A view at (10, 5) in a parent at (20, 30) that lies directly in the window has its origin at
	// (30, 35).
	BPoint origin = fFrame.LeftTop();
	for (BView* parent = fParent; parent != nullptr; parent = parent->fParent)
		origin += parent->fFrame.LeftTop();
	return origin;
}


// The view's bounds cut by those of its ancestors, in window coordinates. The result is invalid if
// nothing is left, so callers test IsValid. Hidden views and siblings lying on top are not
// considered.
BRect
BView::VisibleInWindow() const
{
	BPoint origin = OriginInWindow();
	BRect visible = Bounds().OffsetByCopy(origin.x, origin.y);
	for (const BView* parent = fParent; parent != nullptr;
		 parent = parent->fParent) {
		BPoint parentOrigin = parent->OriginInWindow();
		visible = visible
			& parent->Bounds().OffsetByCopy(parentOrigin.x, parentOrigin.y);
	}
	return visible;
}


void
BView::ConvertToScreen(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertToScreen(*point);
}


BPoint
BView::ConvertToScreen(BPoint point) const
{
	point += OriginInWindow();
	if (fWindow != nullptr)
		point = fWindow->ConvertToScreen(point);
	return point;
}


void
BView::ConvertToScreen(BRect* rect) const
{
	if (rect != nullptr)
		*rect = ConvertToScreen(*rect);
}


BRect
BView::ConvertToScreen(BRect rect) const
{
	// The conversion only shifts, so moving the corner is enough and the size is kept.
	BPoint leftTop = ConvertToScreen(rect.LeftTop());
	return rect.OffsetToCopy(leftTop.x, leftTop.y);
}


void
BView::ConvertFromScreen(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertFromScreen(*point);
}


BPoint
BView::ConvertFromScreen(BPoint point) const
{
	if (fWindow != nullptr)
		point = fWindow->ConvertFromScreen(point);
	return point - OriginInWindow();
}


void
BView::ConvertToParent(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertToParent(*point);
}


BPoint
BView::ConvertToParent(BPoint point) const
{
	return point + fFrame.LeftTop();
}


void
BView::ConvertFromParent(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertFromParent(*point);
}


BPoint
BView::ConvertFromParent(BPoint point) const
{
	return point - fFrame.LeftTop();
}


// Moves nothing by itself; the mode is read the next time the parent changes size.
void
BView::SetResizingMode(uint32 mode)
{
	fResizingMode = mode;
}


uint32
BView::ResizingMode() const
{
	return fResizingMode;
}


// Replaces the whole set. To add one flag, combine it with Flags().
void
BView::SetFlags(uint32 flags)
{
	fFlags = flags;
}


uint32
BView::Flags() const
{
	return fFlags;
}


bool
BView::IsFocus() const
{
	return fWindow != nullptr && fWindow->fState->focus == this;
}


// A view counts as hidden if it or any ancestor is. Whether the window itself is shown plays no
// part.
bool
BView::IsHidden() const
{
	for (const BView* view = this; view != nullptr; view = view->fParent) {
		if (view->fHidden)
			return true;
	}
	return false;
}


void
BView::Show()
{
	if (!fHidden)
		return;
	fHidden = false;
	InvalidateFrame(fFrame);
	PlaceToolTips();
}


void
BView::Hide()
{
	if (fHidden)
		return;
	fHidden = true;
	// Invalidate would refuse here, as the view is now hidden. InvalidateFrame asks only about the
	// parent, so what lies beneath can be redrawn.
	InvalidateFrame(fFrame);
	PlaceToolTips();
}


// Takes the position from the mouse message being handled, if allowed and there is one, so that it
// fits that event even if the pointer has moved on since. Otherwise it asks the display. The
// result is in view coordinates, and either output may be null.
void
BView::GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue)
{
	BPoint where;
	uint32 held = 0;
	bool found = false;

	// Only the window's own thread may look at the message it handles.
	if (checkMessageQueue && fWindow != nullptr
		&& fWindow->Thread() == find_thread(NULL)) {
		BMessage* current = fWindow->CurrentMessage();
		if (current != nullptr && IsMouseMessage(current->what)
			&& current->FindPoint("where", &where) == B_OK) {
			int32 value = 0;
			current->FindInt32("buttons", &value);
			held = (uint32)value;
			where -= OriginInWindow();
			found = true;
		}
	}
	if (!found) {
		BPrivate::Display::Default().GetPointer(&where, &held);
		where = ConvertFromScreen(where);
	}

	if (location != nullptr)
		*location = where;
	if (buttons != nullptr)
		*buttons = held;
}


// #pragma mark - Drawing state


void
BView::SetViewColor(rgb_color color)
{
	// Only stored: it is filled in at the next redraw, so call Invalidate to see it at once.
	// B_TRANSPARENT_COLOR makes the window skip the fill.
	fViewColor = color;
}


void
BView::SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetViewColor(rgb_color{ red, green, blue, alpha });
}


rgb_color
BView::ViewColor() const
{
	return fViewColor;
}


void
BView::SetHighColor(rgb_color color)
{
	fHighColor = color;
}


void
BView::SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	fHighColor = rgb_color{ red, green, blue, alpha };
}


rgb_color
BView::HighColor() const
{
	return fHighColor;
}


void
BView::SetLowColor(rgb_color color)
{
	fLowColor = color;
}


void
BView::SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	fLowColor = rgb_color{ red, green, blue, alpha };
}


rgb_color
BView::LowColor() const
{
	return fLowColor;
}


void
BView::SetDrawingMode(drawing_mode mode)
{
	fDrawingMode = mode;
}


drawing_mode
BView::DrawingMode() const
{
	return fDrawingMode;
}


void
BView::SetPenSize(float size)
{
	fPenSize = size;
}


float
BView::PenSize() const
{
	return fPenSize;
}


void
BView::MovePenTo(BPoint point)
{
	fPenLocation = point;
}


void
BView::MovePenTo(float x, float y)
{
	fPenLocation = BPoint(x, y);
}


BPoint
BView::PenLocation() const
{
	return fPenLocation;
}


void
BView::SetFont(const BFont* font, uint32 mask)
{
	if (font != nullptr)
		fFont.SetTo(*font, mask);
}


void
BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fFont;
}


void
BView::SetFontSize(float size)
{
	fFont.SetSize(size);
}


void
BView::GetFontHeight(font_height* height) const
{
	if (height != nullptr)
		fFont.GetHeight(height);
}


float
BView::StringWidth(const char* string) const
{
	return fFont.StringWidth(string);
}


float
BView::StringWidth(const char* string, int32 length) const
{
	return fFont.StringWidth(string, length);
}


// #pragma mark - Drawing


BPrivate::Renderer*
BView::PrepareDrawing()
{
	// Null tells the caller that there is nothing to draw on: no window, hidden, or wholly clipped
	// away.
	if (fWindow == nullptr || IsHidden())
		return nullptr;
	BWindow::State& state = *fWindow->fState;

	BRect visible = VisibleInWindow();
	// During a redraw, drawing is held to the area being redrawn, even where the view reaches
	// further.
	if (state.updating)
		visible = visible & state.updateClip;
	if (!visible.IsValid())
		return nullptr;

	BPrivate::Renderer& renderer = state.renderer;
	renderer.SetClip(BPrivate::PixelRect::FromRect(visible));
	if (renderer.Clip().IsEmpty())
		return nullptr;
	// Set anew for each call because other views use the same renderer. For that reason the
	// returned pointer is good only for the drawing at hand and must not be kept.
	renderer.SetOrigin(OriginInWindow());
	renderer.SetHighColor(fHighColor);
	renderer.SetLowColor(fLowColor);
	renderer.SetDrawingMode(fDrawingMode);
	renderer.SetPenSize(fPenSize);
	return &renderer;
}


void
BView::FillRect(BRect rect, const pattern& p)
{
	if (BPrivate::Renderer* renderer = PrepareDrawing())
		renderer->FillRect(rect, p);
}


void
BView::StrokeRect(BRect rect, const pattern& p)
{
	if (BPrivate::Renderer* renderer = PrepareDrawing())
		renderer->StrokeRect(rect, p);
}


void
BView::StrokeLine(BPoint start, BPoint end, const pattern& p)
{
	if (BPrivate::Renderer* renderer = PrepareDrawing())
		renderer->StrokeLine(start, end, p);
	// The pen moves even if nothing could be drawn, so a chain of lines keeps its shape whatever
	// is visible.
	fPenLocation = end;
}


void
BView::StrokeLine(BPoint end, const pattern& p)
{
	StrokeLine(fPenLocation, end, p);
}


void
BView::FillEllipse(BRect rect, const pattern& p)
{
	if (BPrivate::Renderer* renderer = PrepareDrawing())
		renderer->FillEllipse(rect, p);
}


void
BView::StrokeEllipse(BRect rect, const pattern& p)
{
	if (BPrivate::Renderer* renderer = PrepareDrawing())
		renderer->StrokeEllipse(rect, p);
}


void
BView::FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p)
{
	if (BPrivate::Renderer* renderer = PrepareDrawing())
		renderer->FillRoundRect(rect, xRadius, yRadius, p);
}


void
BView::StrokeRoundRect(BRect rect, float xRadius, float yRadius,
	const pattern& p)
{
	if (BPrivate::Renderer* renderer = PrepareDrawing())
		renderer->StrokeRoundRect(rect, xRadius, yRadius, p);
}


void
BView::DrawString(const char* string, BPoint location)
{
	DrawString(string, string != nullptr ? (int32)std::strlen(string) : 0,
		location);
}


void
BView::DrawString(const char* string, int32 length, BPoint location)
{
	// Null or empty text leaves the pen where it is.
	if (string == nullptr || length <= 0)
		return;
	if (BPrivate::Renderer* renderer = PrepareDrawing()) {
		// On a target of several pixels per unit the glyphs are rendered
		// at that many times the size, not enlarged: the same advances
		// (they are proportional to the size), crisper shapes.
		BPoint origin = renderer->Origin();
		int32 scale = renderer->Scale();
		BFont scaled(fFont);
		if (scale > 1)
			scaled.SetSize(fFont.Size() * scale);
		// This is only a hint, so relaxed order will do: the observer itself is looked at again
		// under the lock.
		bool observed = sInkObserved.load(std::memory_order_relaxed);
		BPrivate::PixelRect ink;
		// Positions go from view units to target pixels: x = 10 in a view at 5, at scale 2, is
		// drawn at pixel 30.
		BPrivate::FontRenderString(scaled, string, length,
			(location.x + origin.x) * scale, (location.y + origin.y) * scale,
			[renderer, observed, &ink](const BPrivate::GlyphCoverage& glyph) {
				renderer->BlendCoverage(glyph.left, glyph.top, glyph.width,
					glyph.height, glyph.pitch, glyph.alpha);
				if (observed)
					ink = ink.Union(InkOf(glyph));
			});
		if (observed && !ink.IsEmpty()) {
			// The window units that the inked pixels belong to.
			auto units = [scale](int32 pixel) {
				// Rounds down on both sides of zero. At scale 2 pixel 5 belongs to unit 2 and
				// pixel -1 to unit -1, where plain division would give 0.
				return pixel >= 0 ? pixel / scale
								  : -((-pixel + scale - 1) / scale);
			};
			ink.left = units(ink.left);
			ink.top = units(ink.top);
			ink.right = units(ink.right);
			ink.bottom = units(ink.bottom);
			std::lock_guard<std::mutex> lock(sInkLock);
			// The observer gets window coordinates, and the box includes ink that the clip cut
			// off. It is called under a lock that is not recursive, so it must neither set an
			// observer nor draw observed text.
			if (sInkObserver)
				sInkObserver(this, ink.ToRect());
		}
	}
	// The width is measured with the unscaled font, so the pen advances the same at any scale, and
	// also when the view is not visible.
	fPenLocation = BPoint(location.x + StringWidth(string, length), location.y);
}


void
BView::DrawString(const char* string)
{
	DrawString(string, fPenLocation);
}


void
BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
	if (bitmap == nullptr)
		return;
	BRect bounds = bitmap->Bounds();
	DrawBitmap(bitmap, bounds, bounds.OffsetToCopy(where.x, where.y));
}


void
BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination)
{
	if (bitmap == nullptr)
		return;
	if (BPrivate::Renderer* renderer = PrepareDrawing())
		renderer->DrawBitmap(*bitmap, source, destination);
}


void
BView::Invalidate()
{
	Invalidate(Bounds());
}


void
BView::Invalidate(BRect rect)
{
	if (fWindow == nullptr || IsHidden())
		return;
	BPoint origin = OriginInWindow();
	// Cut to the visible part, so a rect outside the view or its ancestors causes no redraw.
	BRect area = rect.OffsetByCopy(origin.x, origin.y) & VisibleInWindow();
	if (area.IsValid())
		fWindow->InvalidateArea(area);
}


// Marks an area given in the parent's coordinates, which may be one this view has just left. It
// does not look at this view's own hidden flag. The root has no parent, so nothing happens for it.
void
BView::InvalidateFrame(BRect frameInParent)
{
	if (fWindow == nullptr || fParent == nullptr)
		return;
	if (fParent->IsHidden())
		return;
	BPoint origin = fParent->OriginInWindow();
	BRect area = frameInParent.OffsetByCopy(origin.x, origin.y)
		& fParent->VisibleInWindow();
	if (area.IsValid())
		fWindow->InvalidateArea(area);
}


// #pragma mark - Tool tips


void
BView::SetToolTip(const char* text)
{
	if (text == nullptr)
		text = "";
	if (fToolTip == text)
		return;
	// A tip that follows every sample (the meter's) is written over in
	// place, in room kept from the first, so that a tick allocates nothing.
	size_t length = strlen(text);
	// A first tip of 10 bytes reserves 128, one of 300 reserves 300. Shorter texts later reuse
	// that room.
	if (length > fToolTip.capacity())
		fToolTip.reserve(std::max<size_t>(length, kToolTipRoom));
	fToolTip = text;
	PlaceToolTip();
}


const char*
BView::ToolTipText() const
{
	return fToolTip.empty() ? nullptr : fToolTip.c_str();
}


void
BView::PlaceToolTips()
{
	// With no tip in the window the walk through the subtree is skipped, which keeps moving and
	// resizing cheap.
	if (fWindow == nullptr || fWindow->fState->toolTips->IsEmpty())
		return;
	PlaceToolTip();
	for (BView* child : fChildren)
		child->PlaceToolTips();
}


void
BView::PlaceToolTip()
{
	if (fWindow == nullptr)
		return;
	BPrivate::ToolTipAreas& areas = *fWindow->fState->toolTips;
	// An empty text means no tip, so an entry left from an earlier text is dropped.
	if (fToolTip.empty()) {
		areas.Remove(this);
		return;
	}
	// Counts the ancestors, the root included: a direct child of the window has depth 1, its own
	// child 2.
	int32 depth = 0;
	for (const BView* parent = fParent; parent != nullptr;
		 parent = parent->fParent)
		depth++;
	// A hidden view shows no tip, yet keeps it for when it shows again.
	BRect area = IsHidden() ? BRect() : VisibleInWindow();
	areas.Set(this, area, depth, fToolTip);
}


void
BView::Flush() const
{
	if (fWindow != nullptr)
		fWindow->Flush();
}


void
BView::Sync() const
{
	if (fWindow != nullptr)
		fWindow->Sync();
}


void
BPrivate::ViewCodeOwner::Set(BView* view, uint64 owner)
{
	// The window reads this value when it draws the view and marks the drawing with it for that
	// time.
	view->fCodeOwner = owner;
}
