#include <Window.h>

#include <algorithm>
#include <cstring>

#include <AppDefs.h>
#include <Bitmap.h>
#include <Control.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <TextView.h>
#include <View.h>

#include "CodeOwner.h"
#include "Display.h"
#include "MenuPrivate.h"
#include "Renderer.h"
#include "SurfacePixels.h"
#include "TokenSpace.h"
#include "WindowResources.h"
#include "WindowState.h"

namespace {

// Marks a redraw message that the window posted to itself for what has
// been invalidated, as opposed to the display's "draw it all again".
const char* const kInvalidField = "_invalid";


bool
SameColor(rgb_color a, rgb_color b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue;
}


// The deepest view under point, which is in the coordinates of view's
// parent; later children lie on top of earlier ones.
BView*
ViewAt(BView* view, BPoint point)
{
	if (view->IsHidden() || !view->Frame().Contains(point))
		return nullptr;
	BPoint local = view->ConvertFromParent(point);
	for (int32 i = view->CountChildren() - 1; i >= 0; i--) {
		if (BView* found = ViewAt(view->ChildAt(i), local))
			return found;
	}
	return view;
}

} // namespace


BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags,
	uint32) :
	BLooper(title, B_DISPLAY_PRIORITY),
	fState(std::make_unique<State>())
{
	fState->frame = frame;
	fState->title = title != nullptr ? title : "";
	fState->type = type;
	fState->flags = flags;
	fState->ownBacking = std::make_unique<BBitmap>(
		BRect(0, 0, frame.Width(), frame.Height()), B_RGB32);
	fState->backing = fState->ownBacking.get();
	fState->Retarget();
	MakeRoot();
	BPrivate::TokenSpace::Default().MarkWindow(this, this);
}


BWindow::BWindow(BBitmap* bitmap) :
	BLooper("offscreen bitmap", B_DISPLAY_PRIORITY),
	fState(std::make_unique<State>())
{
	fState->frame = bitmap->Bounds();
	fState->type = B_UNTYPED_WINDOW;
	fState->backing = bitmap;
	fState->isBitmapWindow = true;
	fState->Retarget();
	MakeRoot();
	BPrivate::TokenSpace::Default().MarkWindow(this, this);
}


void
BWindow::MakeRoot()
{
	fState->root = new BView(BView::RootTag(), Bounds());
	fState->root->AttachTo(this);
}


BWindow::~BWindow()
{
	DeleteViews();
	BView* root = fState->root;
	root->DetachFrom(this);
	fState->root = nullptr;
	delete root;
	fState->surface.reset();
	if (fState->counted) {
		// The backing goes first, for its memory to be given back too.
		fState->backing = nullptr;
		fState->Retarget();
		fState->ownBacking.reset();
		BPrivate::WindowGone();
	}
}


void
BWindow::DetachBitmap()
{
	fState->backing = nullptr;
	fState->Retarget();
}


void
BWindow::Quit()
{
	if (!IsLocked())
		Lock();
	if (fState->surface)
		fState->surface->Hide();
	fState->hidden = true;
	BLooper::Quit();
}


void
BWindow::LoopEnded()
{
	DeleteViews();
	if (fState->surface) {
		fState->surface->Hide();
		fState->surface.reset();
	}
	BLooper::LoopEnded();
}


void
BWindow::DeleteViews()
{
	BView* root = fState->root;
	while (root->CountChildren() > 0) {
		BView* view = root->ChildAt(root->CountChildren() - 1);
		root->RemoveChild(view);
		delete view;
	}
}


bool
BWindow::QuitRequested()
{
	return true;
}


// #pragma mark - Dispatching


void
BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	switch (message->what) {
		case B_MOUSE_DOWN:
		case B_MOUSE_UP:
		case B_MOUSE_MOVED:
			DispatchMouse(message, handler);
			break;

		case B_KEY_DOWN:
		case B_KEY_UP:
			if (message->what == B_KEY_DOWN && HandleWindowKey(message))
				break;
			if (fState->focus != nullptr)
				DispatchKey(message);
			else
				BLooper::DispatchMessage(message, handler);
			break;

		case BPrivate::kMsgRedraw:
		{
			BRect area = fState->invalid;
			bool own = false;
			message->FindBool(kInvalidField, &own);
			BRect frame;
			if (message->FindRect("frame", &frame) == B_OK)
				area = area.IsValid() ? (area | frame) : frame;
			else if (!own)
				area = Bounds();
			if (own)
				fState->redrawPosted = false;
			fState->invalid = BRect();
			// The display's own request is for what its surface lacks
			// (an Expose, a new scale, a new server): it gets all of it,
			// whether the backing changed or not.
			if (!own)
				fState->presentAll = true;
			if (area.IsValid())
				DrawArea(area);
			break;
		}

		case B_WINDOW_ACTIVATED:
		{
			bool active = false;
			if (message->FindBool("active", &active) != B_OK)
				break;
			fState->active = active;
			WindowActivated(active);
			for (int32 i = 0; i < fState->root->CountChildren(); i++)
				NotifyActivated(fState->root->ChildAt(i), active);
			break;
		}

		case B_WINDOW_MOVED:
		{
			BPoint where;
			if (message->FindPoint("where", &where) == B_OK
				&& where != fState->frame.LeftTop()) {
				fState->frame.OffsetTo(where);
				FrameMoved(where);
			}
			break;
		}

		case B_WINDOW_RESIZED:
		{
			float width, height;
			if (message->FindFloat("width", &width) == B_OK
				&& message->FindFloat("height", &height) == B_OK
				&& (width != fState->frame.Width()
					|| height != fState->frame.Height())) {
				ResizeBacking(width, height);
				FrameResized(width, height);
			}
			break;
		}

		case B_QUIT_REQUESTED:
			if (handler == nullptr || handler == this) {
				if (QuitRequested())
					Quit();
			} else
				BLooper::DispatchMessage(message, handler);
			break;

		default:
			BLooper::DispatchMessage(message, handler);
			break;
	}

	// Whatever the message drew is on screen before the next one.
	PresentDirty();
}


// Mouse messages carry "where" in window coordinates. Between a press and
// the release of the last button, the view that took the press gets the
// moves and the release, wherever the pointer goes, so that a control can
// follow its own click. A message aimed at a view goes to that view.
void
BWindow::DispatchMouse(BMessage* message, BHandler* handler)
{
	BPoint where;
	if (message->FindPoint("where", &where) != B_OK)
		return;
	int32 buttons = 0;
	message->FindInt32("buttons", &buttons);

	State& state = *fState;
	BView* target = nullptr;
	BView* aimed = dynamic_cast<BView*>(handler);
	if (aimed != nullptr && aimed->fWindow == this)
		target = aimed;
	else if (state.mouseTracking != nullptr && message->what != B_MOUSE_DOWN)
		target = state.mouseTracking;
	else
		target = FindView(where);

	switch (message->what) {
		case B_MOUSE_DOWN:
			state.mouseTracking = target;
			if (target != nullptr)
				target->MouseDown(where - target->OriginInWindow());
			break;

		case B_MOUSE_UP:
			if (buttons == 0)
				state.mouseTracking = nullptr;
			if (target != nullptr)
				target->MouseUp(where - target->OriginInWindow());
			break;

		case B_MOUSE_MOVED:
		{
			BView* over = FindView(where);
			if (target != nullptr && target != over
				&& target == state.mouseTracking) {
				// A tracking view hears of the pointer outside it too.
				bool inside = target->VisibleInWindow().Contains(where);
				bool wasInside = state.mouseOver == target;
				uint32 transit = inside
					? (wasInside ? B_INSIDE_VIEW : B_ENTERED_VIEW)
					: (wasInside ? B_EXITED_VIEW : B_OUTSIDE_VIEW);
				state.mouseOver = inside ? target : over;
				target->MouseMoved(where - target->OriginInWindow(), transit,
					nullptr);
				break;
			}
			if (over != state.mouseOver) {
				BView* left = state.mouseOver;
				state.mouseOver = over;
				if (left != nullptr) {
					left->MouseMoved(where - left->OriginInWindow(),
						B_EXITED_VIEW, nullptr);
				}
				// The exit hook may have taken the new view away.
				if (over != nullptr && state.mouseOver == over) {
					over->MouseMoved(where - over->OriginInWindow(),
						B_ENTERED_VIEW, nullptr);
				}
			} else if (over != nullptr) {
				over->MouseMoved(where - over->OriginInWindow(), B_INSIDE_VIEW,
					nullptr);
			}
			break;
		}
	}
}


void
BWindow::DispatchKey(BMessage* message)
{
	const char* bytes = nullptr;
	if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr)
		return;
	int32 length = (int32)std::strlen(bytes);
	BView* focus = fState->focus;
	if (message->what == B_KEY_DOWN)
		focus->KeyDown(bytes, length);
	else
		focus->KeyUp(bytes, length);
}


// Keys that belong to the window whatever has the focus: the shortcut
// that closes it (Command or Control with W, as on the desktops it runs
// on) and Tab, which moves the focus on, or back with Shift.
bool
BWindow::HandleWindowKey(BMessage* message)
{
	const char* bytes = nullptr;
	if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr
		|| bytes[0] == '\0' || bytes[1] != '\0')
		return false;
	int32 modifiers = 0;
	message->FindInt32("modifiers", &modifiers);
	bool shortcut = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0;

	if (shortcut && (bytes[0] == 'w' || bytes[0] == 'W')) {
		if ((fState->flags & B_NOT_CLOSABLE) != 0)
			return false;
		PostMessage(B_QUIT_REQUESTED);
		return true;
	}
	if (bytes[0] == B_TAB && !shortcut) {
		MoveFocus((modifiers & B_SHIFT_KEY) != 0 ? -1 : 1);
		return true;
	}
	return false;
}


namespace {

// Whether the focus may stop at view: navigable, shown, and not a view that
// hands the focus on to navigable views of its own (a text control to its text
// view).
bool
TakesNavigation(BView* view)
{
	if ((view->Flags() & B_NAVIGABLE) == 0 || view->IsHidden())
		return false;
	for (int32 i = 0; i < view->CountChildren(); i++) {
		if ((view->ChildAt(i)->Flags() & B_NAVIGABLE) != 0)
			return false;
	}
	return true;
}


void
CollectNavigable(BView* view, std::vector<BView*>* views)
{
	for (int32 i = 0; i < view->CountChildren(); i++) {
		BView* child = view->ChildAt(i);
		// Nothing in a disabled control takes the focus either.
		BControl* control = dynamic_cast<BControl*>(child);
		if (control != nullptr && !control->IsEnabled())
			continue;
		if (TakesNavigation(child))
			views->push_back(child);
		CollectNavigable(child, views);
	}
}

} // namespace


std::vector<BView*>
BWindow::NavigableViews() const
{
	std::vector<BView*> views;
	CollectNavigable(fState->root, &views);
	return views;
}


void
BWindow::MoveFocus(int32 direction)
{
	std::vector<BView*> views = NavigableViews();
	if (views.empty())
		return;
	BView* focus = fState->focus;
	auto current = std::find(views.begin(), views.end(), focus);
	BView* next;
	if (current == views.end())
		next = direction > 0 ? views.front() : views.back();
	else if (direction > 0)
		next = current + 1 == views.end() ? views.front() : *(current + 1);
	else
		next = current == views.begin() ? views.back() : *(current - 1);
	if (next == focus)
		return;
	next->MakeFocus(true);
	// A field reached from the keyboard is there to be typed over.
	if (BTextView* text = dynamic_cast<BTextView*>(next);
		text != nullptr && text->IsFocus())
		text->SelectAll();
}


void
BWindow::NotifyActivated(BView* view, bool active)
{
	view->WindowActivated(active);
	for (int32 i = 0; i < view->CountChildren(); i++)
		NotifyActivated(view->ChildAt(i), active);
}


void
BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}


void
BWindow::FrameMoved(BPoint)
{
}


void
BWindow::FrameResized(float, float)
{
}


void
BWindow::WindowActivated(bool)
{
}


// #pragma mark - Showing


void
BWindow::Show()
{
	bool start = false;
	if (!Lock())
		return;
	State& state = *fState;
	if (!state.shownOnce) {
		state.shownOnce = true;
		if (!state.isBitmapWindow) {
			// Drawn at the display's scale from now on; nothing has been
			// shown yet, and all of it is drawn again below.
			SetScale(BPrivate::Display::Default().Scale());
			state.surface = MakeSurface(BMessenger(this));
			if (state.surface) {
				state.counted = true;
				BPrivate::WindowShown();
			}
		}
		state.hidden = false;
		state.presentAll = true;
		InvalidateArea(Bounds());
	}
	if (state.hidden) {
		state.hidden = false;
		// A surface new or shown again may hold less than the backing.
		state.presentAll = true;
		InvalidateArea(Bounds());
	}
	if (state.surface)
		state.surface->Show();
	start = !state.started;
	Unlock();

	if (start)
		Run();
}


void
BWindow::Hide()
{
	if (!Lock())
		return;
	if (!fState->hidden) {
		fState->hidden = true;
		if (fState->surface)
			fState->surface->Hide();
	}
	Unlock();
}


bool
BWindow::IsHidden() const
{
	return fState->hidden;
}


void
BWindow::Activate(bool active)
{
	if (active && fState->surface)
		fState->surface->Activate();
}


bool
BWindow::IsActive() const
{
	return fState->active;
}


thread_id
BWindow::Run()
{
	fState->started = true;
	return BLooper::Run();
}


std::unique_ptr<BPrivate::Surface>
BWindow::MakeSurface(const BMessenger& events)
{
	BPrivate::SurfaceOptions options;
	options.kind = BPrivate::SurfaceKind::Normal;
	options.frame = fState->frame;
	options.title = fState->title;
	options.className = fState->title;
	options.resizable = (fState->flags & B_NOT_RESIZABLE) == 0;
	options.dialog = Type() == B_MODAL_WINDOW;
	options.background = BPrivate::SurfaceColorOf(
		ui_color(B_PANEL_BACKGROUND_COLOR));
	options.toolTips = fState->toolTips;
	return BPrivate::Display::Default().CreateSurface(options, events);
}


std::shared_ptr<BPrivate::ToolTipAreas>
BWindow::ToolTips() const
{
	return fState->toolTips;
}


BPrivate::Surface*
BWindow::Surface() const
{
	return fState->surface.get();
}


// #pragma mark - Views


void
BWindow::AddChild(BView* child, BView* before)
{
	fState->root->AddChild(child, before);
}


bool
BWindow::RemoveChild(BView* child)
{
	if (child == nullptr || child->fParent != fState->root)
		return false;
	return fState->root->RemoveChild(child);
}


void
BWindow::ForgetView(BView* view)
{
	State& state = *fState;
	if (state.focus == view)
		state.focus = nullptr;
	if (state.mouseOver == view)
		state.mouseOver = nullptr;
	if (state.mouseTracking == view)
		state.mouseTracking = nullptr;
	// A button is a view first; its address is the view's.
	if ((void*)state.defaultButton == (void*)view)
		state.defaultButton = nullptr;
}


int32
BWindow::CountChildren() const
{
	return fState->root->CountChildren();
}


BView*
BWindow::ChildAt(int32 index) const
{
	return fState->root->ChildAt(index);
}


BView*
BWindow::FindView(const char* name) const
{
	return fState->root->FindView(name);
}


BView*
BWindow::FindView(BPoint point) const
{
	BView* found = ViewAt(fState->root, point);
	return found == fState->root ? nullptr : found;
}


BView*
BWindow::CurrentFocus() const
{
	return fState->focus;
}


// #pragma mark - Geometry


BRect
BWindow::Bounds() const
{
	return BRect(0, 0, fState->frame.Width(), fState->frame.Height());
}


BRect
BWindow::Frame() const
{
	return fState->frame;
}


void
BWindow::MoveTo(BPoint point)
{
	MoveTo(point.x, point.y);
}


void
BWindow::MoveTo(float x, float y)
{
	if (fState->isBitmapWindow
		|| (x == fState->frame.left && y == fState->frame.top))
		return;
	fState->frame.OffsetTo(x, y);
	if (fState->surface)
		fState->surface->SetFrame(fState->frame);
	FrameMoved(fState->frame.LeftTop());
}


void
BWindow::MoveBy(float dx, float dy)
{
	MoveTo(fState->frame.left + dx, fState->frame.top + dy);
}


void
BWindow::ResizeTo(float width, float height)
{
	if (fState->isBitmapWindow)
		return;
	width = std::max(0.0f, width);
	height = std::max(0.0f, height);
	if (width == fState->frame.Width() && height == fState->frame.Height())
		return;
	ResizeBacking(width, height);
	if (fState->surface)
		fState->surface->SetFrame(fState->frame);
	FrameResized(width, height);
}


void
BWindow::ResizeBy(float dx, float dy)
{
	ResizeTo(fState->frame.Width() + dx, fState->frame.Height() + dy);
}


void
BWindow::State::FitBacking(bool keep)
{
	BRect units = BackedUnits();
	BRect bounds = BackingBounds(units.Width(), units.Height(), scale);
	if (ownBacking != nullptr && backing == ownBacking.get()
		&& ownBacking->Bounds() == bounds)
		return;

	auto fitted = std::make_unique<BBitmap>(bounds, B_RGB32);
	if (keep && fitted->IsValid() && backing != nullptr && backing->IsValid()) {
		const uint8* from = (const uint8*)backing->Bits();
		uint8* to = (uint8*)fitted->Bits();
		int32 rows = std::min(backing->Bounds().IntegerHeight(),
						 fitted->Bounds().IntegerHeight())
			+ 1;
		int32 bytes = std::min(backing->BytesPerRow(), fitted->BytesPerRow());
		for (int32 y = 0; y < rows; y++) {
			std::memcpy(to + (size_t)y * fitted->BytesPerRow(),
				from + (size_t)y * backing->BytesPerRow(), bytes);
		}
	}
	ownBacking = std::move(fitted);
	backing = ownBacking.get();
	Retarget();
	// Drawing compares with the backing, and a new one holds what no
	// surface was shown.
	presentAll = true;
}


void
BWindow::ResizeBacking(float width, float height)
{
	State& state = *fState;
	if (state.isBitmapWindow)
		return;

	state.frame.right = state.frame.left + width;
	state.frame.bottom = state.frame.top + height;
	// Keep what was drawn where it still fits; the redraw below repaints
	// the rest.
	state.FitBacking(true);
	// What was drawn before may lie outside the new size.
	state.renderer.TakeDirty();

	// The children follow the root as their resizing modes say.
	state.root->ResizeTo(width, height);
	InvalidateArea(Bounds());
}


void
BWindow::SetScale(int32 scale)
{
	State& state = *fState;
	if (state.isBitmapWindow || scale < 1 || scale == state.scale)
		return;
	state.scale = scale;
	state.FitBacking(false);
	state.renderer.TakeDirty();
	InvalidateArea(Bounds());
}


void
BWindow::SetTitle(const char* title)
{
	fState->title = title != nullptr ? title : "";
	SetName(fState->title.c_str());
	if (fState->surface)
		fState->surface->SetTitle(fState->title);
}


const char*
BWindow::Title() const
{
	return fState->title.c_str();
}


window_type
BWindow::Type() const
{
	return fState->type;
}


uint32
BWindow::Flags() const
{
	return fState->flags;
}


void
BWindow::SetFlags(uint32 flags)
{
	fState->flags = flags;
}


void
BWindow::ConvertToScreen(BPoint* point) const
{
	if (point != nullptr)
		*point = WindowToScreen(*point);
}


BPoint
BWindow::ConvertToScreen(BPoint point) const
{
	return WindowToScreen(point);
}


void
BWindow::ConvertFromScreen(BPoint* point) const
{
	if (point != nullptr)
		*point = ScreenToWindow(*point);
}


BPoint
BWindow::ConvertFromScreen(BPoint point) const
{
	return ScreenToWindow(point);
}


BPoint
BWindow::WindowToScreen(BPoint point) const
{
	if (fState->surface)
		point += fState->surface->ScreenOrigin();
	return point;
}


BPoint
BWindow::ScreenToWindow(BPoint point) const
{
	if (fState->surface)
		point -= fState->surface->ScreenOrigin();
	return point;
}


void
BWindow::SetDefaultButton(BButton* button)
{
	fState->defaultButton = button;
}


BButton*
BWindow::DefaultButton() const
{
	return fState->defaultButton;
}


// #pragma mark - Drawing


void
BWindow::InvalidateArea(BRect area)
{
	State& state = *fState;
	area = area & Bounds();
	if (!area.IsValid())
		return;
	state.invalid = state.invalid.IsValid() ? (state.invalid | area) : area;
	if (state.redrawPosted || (!state.shownOnce && !state.isBitmapWindow))
		return;
	BMessage redraw(BPrivate::kMsgRedraw);
	redraw.AddBool(kInvalidField, true);
	if (PostMessage(&redraw) == B_OK)
		state.redrawPosted = true;
}


void
BWindow::SetDrawnArea(BRect area)
{
	State& state = *fState;
	BRect before = state.drawn.IsValid() ? state.drawn : Bounds();
	state.drawn = area;
	if (!state.isBitmapWindow)
		state.FitBacking(true);
	if (area.IsValid() && !(before.Contains(area)))
		InvalidateArea(area);
}


void
BWindow::DrawArea(BRect area)
{
	State& state = *fState;
	area = area & Bounds();
	if (state.drawn.IsValid())
		area = area & state.drawn;
	if (!area.IsValid() || state.backing == nullptr)
		return;

	state.updating = true;
	state.updateClip = area;
	if (!state.isBitmapWindow) {
		// What no view covers shows the panel colour.
		state.renderer.SetClip(BPrivate::PixelRect::FromRect(area));
		state.renderer.SetOrigin(B_ORIGIN);
		state.renderer.SetDrawingMode(B_OP_COPY);
		state.renderer.SetHighColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		state.renderer.FillRect(area, B_SOLID_HIGH);
	}
	DrawTree(state.root, area);
	state.updating = false;
	// The views drew only what differs from the backing; where the surface
	// may not hold what the backing does, all of the area goes.
	if (state.presentAll) {
		state.presentAll = false;
		state.forced = state.forced.IsValid() ? (state.forced | area) : area;
		state.presentedStale = true;
	}
}


void
BWindow::DrawTree(BView* view, BRect area)
{
	if (view->fHidden)
		return;
	BRect visible = view->VisibleInWindow() & area;
	if (!visible.IsValid())
		return;

	State& state = *fState;
	BPrivate::CodeOwnerScope mark(view->fCodeOwner);
	BPoint origin = view->OriginInWindow();
	BRect local = visible.OffsetByCopy(-origin.x, -origin.y);
	if (!SameColor(view->fViewColor, B_TRANSPARENT_COLOR)) {
		state.renderer.SetClip(BPrivate::PixelRect::FromRect(visible));
		state.renderer.SetOrigin(B_ORIGIN);
		state.renderer.SetDrawingMode(B_OP_COPY);
		state.renderer.SetHighColor(view->fViewColor);
		state.renderer.FillRect(visible, B_SOLID_HIGH);
	}
	view->Draw(local);
	for (size_t i = 0; i < view->fChildren.size(); i++)
		DrawTree(view->fChildren[i], area);
	view->DrawAfterChildren(local);
}


void
BWindow::PresentDirty()
{
	State& state = *fState;
	BPrivate::PixelRect dirty = state.renderer.TakeDirty();
	if (dirty.IsEmpty() && !state.forced.IsValid())
		return;
	// A tick that drew the picture the surface has already sends nothing.
	BRect area = state.TakeChanged(dirty);
	if (state.forced.IsValid())
		area = area.IsValid() ? (area | state.forced) : state.forced;
	state.forced = BRect();
	area = area & Bounds();
	if (area.IsValid())
		PresentBacking(area);
}


BRect
BWindow::State::TakeChanged(const BPrivate::PixelRect& dirty)
{
	if (dirty.IsEmpty())
		return BRect();
	if (isBitmapWindow || backing == nullptr || !backing->IsValid())
		return dirty.ToRect();
	const uint8* bits = (const uint8*)backing->Bits();
	size_t length = (size_t)backing->BitsLength();
	if (presentedLength != length || presentedStale) {
		if (presentedLength != length) {
			presented = std::make_unique<uint8[]>(length);
			presentedLength = length;
		}
		std::memcpy(presented.get(), bits, length);
		presentedStale = false;
		return dirty.ToRect();
	}

	// The dirty units' pixels, in the backing.
	int32 bytesPerRow = backing->BytesPerRow();
	int64 width = backing->Bounds().IntegerWidth() + 1;
	int64 height = backing->Bounds().IntegerHeight() + 1;
	int64 left = std::max<int64>((int64)dirty.left * scale, 0);
	int64 top = std::max<int64>((int64)dirty.top * scale, 0);
	int64 right = std::min<int64>(((int64)dirty.right + 1) * scale - 1,
		width - 1);
	int64 bottom = std::min<int64>(((int64)dirty.bottom + 1) * scale - 1,
		height - 1);
	if (left > right || top > bottom)
		return BRect();
	size_t bytes = (size_t)(right - left + 1) * 4;
	int64 first = -1;
	int64 last = -1;
	for (int64 y = top; y <= bottom; y++) {
		size_t offset = (size_t)y * bytesPerRow + (size_t)left * 4;
		if (std::memcmp(bits + offset, presented.get() + offset, bytes) == 0)
			continue;
		std::memcpy(presented.get() + offset, bits + offset, bytes);
		if (first < 0)
			first = y;
		last = y;
	}
	if (first < 0)
		return BRect();
	return BRect((float)dirty.left, (float)(first / scale), (float)dirty.right,
		(float)(last / scale));
}


void
BWindow::PresentBacking(BRect dirty)
{
	if (fState->surface && fState->backing != nullptr)
		fState->surface->Present(BackingPixels(), dirty);
}


BPrivate::PixelView
BWindow::BackingPixels() const
{
	if (fState->backing == nullptr)
		return BPrivate::PixelView();
	return BPrivate::PixelsOf(*fState->backing, fState->scale);
}


void
BWindow::UpdateIfNeeded()
{
	if (fState->invalid.IsValid()) {
		BRect area = fState->invalid;
		fState->invalid = BRect();
		DrawArea(area);
	}
	PresentDirty();
}


void
BWindow::Flush() const
{
	const_cast<BWindow*>(this)->PresentDirty();
}


void
BWindow::Sync() const
{
	const_cast<BWindow*>(this)->PresentDirty();
}


const BBitmap*
BWindow::Backing() const
{
	return fState->backing;
}
