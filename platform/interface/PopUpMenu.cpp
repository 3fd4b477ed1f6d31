// BPopUpMenu and the window that shows it. Go() copies the menu into a
// snapshot and opens a popup window of its own (a surface of kind Popup)
// that shows and serves the snapshot in the popup's thread; the BMenu is
// not touched again by the popup, so an asynchronous Go leaves the owner
// free to delete the menu at any time.
#include <PopUpMenu.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <Window.h>

#include "Display.h"
#include "MenuPrivate.h"
#include "ScreenPlacement.h"
#include "SurfacePixels.h"
#include "TestHooks.h"

using BPrivate::MenuSnapshot;

namespace {

// Sent to an open popup when another one opens: one menu at a time.
enum { kMsgCloseMenu = '_pmc' };

// The pointer must travel this far from where it was when the menu opened
// before the menu takes it for a choice: neither the release of the click
// that opened the menu nor a second click on the same spot chooses the
// item there, and no item lights up under a pointer that has not moved.
constexpr float kDragDistance = 3;

// What a synchronous Go waits for.
struct PopUpResult {
	std::mutex lock;
	std::condition_variable closed;
	bool done = false;
	int32 chosen = -1;
};

std::mutex sOpenLock;
BMessenger sOpenWindow;


void
AddChoiceFields(BMessage* message, int32 index)
{
	if (!message->HasInt32("index"))
		message->AddInt32("index", index);
	if (!message->HasData("when", B_INT64_TYPE))
		message->AddInt64("when", system_time());
}


class PopUpView;

class PopUpWindow : public BWindow {
public:
	PopUpWindow(BRect frame, std::unique_ptr<MenuSnapshot> snapshot,
		BRect clickToOpen, std::optional<BPoint> pointer, bool deliver,
		BMenu* autoDestruct, std::shared_ptr<PopUpResult> result);
	~PopUpWindow() override;

	void DispatchMessage(BMessage* message, BHandler* handler) override;
	bool QuitRequested() override;

	// Ends the menu with the item at index (-1: nothing chosen).
	void Choose(int32 index);

protected:
	std::unique_ptr<BPrivate::Surface> MakeSurface(
		const BMessenger& events) override;

private:
	void Finish(int32 index);

	PopUpView* fView;
	bool fDeliver;
	BMenu* fAutoDestruct;
	std::shared_ptr<PopUpResult> fResult;
	bool fFinished;
};


class PopUpView : public BView {
public:
	PopUpView(BRect bounds, std::unique_ptr<MenuSnapshot> snapshot,
		BRect clickToOpen, std::optional<BPoint> pointer);

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit,
		const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;

	const MenuSnapshot& Snapshot() const { return *fSnapshot; }
	bool PressedInside() const { return fPressedInside; }
	bool Moved() const { return fMoved; }
	void NoteMotion(BPoint where);

private:
	// Whether where is still the spot where the pointer was when the menu
	// opened.
	bool AtOpeningSpot(BPoint where) const;
	int32 SelectableAt(BPoint where) const;
	void Highlight(int32 index);
	void Step(int32 direction);
	PopUpWindow* Popup() const { return static_cast<PopUpWindow*>(Window()); }

	std::unique_ptr<MenuSnapshot> fSnapshot;
	BRect fClickToOpen;
	int32 fHighlighted;
	bool fPressedInside;
	bool fMoved;
	bool fHasStart;
	BPoint fStart;
};


PopUpWindow::PopUpWindow(BRect frame, std::unique_ptr<MenuSnapshot> snapshot,
	BRect clickToOpen, std::optional<BPoint> pointer, bool deliver,
	BMenu* autoDestruct, std::shared_ptr<PopUpResult> result) :
	BWindow(frame, "menu", B_BORDERED_WINDOW,
		B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE
			| B_NOT_RESIZABLE),
	fView(nullptr),
	fDeliver(deliver),
	fAutoDestruct(autoDestruct),
	fResult(std::move(result)),
	fFinished(false)
{
	fView = new PopUpView(Bounds(), std::move(snapshot), clickToOpen, pointer);
	AddChild(fView);

	std::lock_guard<std::mutex> lock(sOpenLock);
	if (sOpenWindow.IsValid())
		sOpenWindow.SendMessage(kMsgCloseMenu, nullptr);
	sOpenWindow = BMessenger(this);
}


PopUpWindow::~PopUpWindow()
{
	// Whoever waits in a synchronous Go hears of the end in any case.
	Finish(-1);
}


std::unique_ptr<BPrivate::Surface>
PopUpWindow::MakeSurface(const BMessenger& events)
{
	BPrivate::SurfaceOptions options;
	options.kind = BPrivate::SurfaceKind::Popup;
	options.frame = Frame();
	options.title = Title();
	options.className = "menu";
	options.background = BPrivate::SurfaceColorOf(
		ui_color(B_PANEL_BACKGROUND_COLOR));
	return BPrivate::Display::Default().CreateSurface(options, events);
}


void
PopUpWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	BPoint where;
	switch (message->what) {
		case kMsgCloseMenu:
			Choose(-1);
			return;

		case B_MOUSE_DOWN:
			// The popup holds the pointer: a press anywhere else closes it.
			if (message->FindPoint("where", &where) == B_OK
				&& !Bounds().Contains(where)) {
				Choose(-1);
				return;
			}
			break;

		case B_MOUSE_UP:
			// A release outside after a press elsewhere: the user dragged
			// away from the menu, or just let go of the opening click.
			if (message->FindPoint("where", &where) == B_OK && fView != nullptr
				&& !fView->PressedInside() && !Bounds().Contains(where)) {
				if (fView->Moved())
					Choose(-1);
				return;
			}
			break;

		case B_MOUSE_MOVED:
			if (message->FindPoint("where", &where) == B_OK && fView != nullptr)
				fView->NoteMotion(where);
			break;
	}
	BWindow::DispatchMessage(message, handler);
}


bool
PopUpWindow::QuitRequested()
{
	Finish(-1);
	return true;
}


void
PopUpWindow::Choose(int32 index)
{
	if (fFinished)
		return;
	Finish(index);
	Quit();
}


void
PopUpWindow::Finish(int32 index)
{
	if (fFinished)
		return;
	fFinished = true;

	{
		std::lock_guard<std::mutex> lock(sOpenLock);
		if (sOpenWindow == BMessenger(this))
			sOpenWindow = BMessenger();
	}

	if (index >= 0 && fDeliver && fView != nullptr) {
		const BPrivate::MenuItemSnapshot& item = fView->Snapshot().items[index];
		if (item.message) {
			BMessage copy(*item.message);
			AddChoiceFields(&copy, index);
			item.target.SendMessage(&copy, nullptr, B_INFINITE_TIMEOUT);
		}
	}

	{
		std::lock_guard<std::mutex> lock(fResult->lock);
		fResult->chosen = index;
		fResult->done = true;
	}
	fResult->closed.notify_all();

	// The owner asked for the menu to go with its popup.
	delete fAutoDestruct;
	fAutoDestruct = nullptr;
}


PopUpView::PopUpView(BRect bounds, std::unique_ptr<MenuSnapshot> snapshot,
	BRect clickToOpen, std::optional<BPoint> pointer) :
	BView(bounds, "menu", B_FOLLOW_ALL, B_WILL_DRAW),
	fSnapshot(std::move(snapshot)),
	fClickToOpen(clickToOpen),
	fHighlighted(-1),
	fPressedInside(false),
	fMoved(false),
	fHasStart(pointer.has_value()),
	fStart(pointer.value_or(BPoint()))
{
	// The menu paints all of itself.
	SetViewColor(B_TRANSPARENT_COLOR);
	SetFont(&fSnapshot->font);
}


void
PopUpView::AttachedToWindow()
{
	MakeFocus(true);
}


void
PopUpView::Draw(BRect updateRect)
{
	BPrivate::DrawMenu(this, *fSnapshot, fHighlighted, updateRect);
}


void
PopUpView::MouseDown(BPoint where)
{
	fPressedInside = true;
	Highlight(AtOpeningSpot(where) ? -1 : SelectableAt(where));
}


void
PopUpView::MouseUp(BPoint where)
{
	bool pressed = fPressedInside;
	fPressedInside = false;
	if (AtOpeningSpot(where))
		return;

	int32 index = SelectableAt(where);
	if (index >= 0) {
		bool inClickToOpen = fClickToOpen.IsValid()
			&& fClickToOpen.Contains(ConvertToScreen(where));
		if (pressed || (fMoved && !inClickToOpen))
			Popup()->Choose(index);
		return;
	}
	if (pressed && !Bounds().Contains(where))
		Popup()->Choose(-1);
}


void
PopUpView::MouseMoved(BPoint where, uint32 transit, const BMessage*)
{
	if (transit == B_EXITED_VIEW || transit == B_OUTSIDE_VIEW
		|| AtOpeningSpot(where))
		Highlight(-1);
	else
		Highlight(SelectableAt(where));
}


void
PopUpView::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes < 1)
		return;
	switch (bytes[0]) {
		case B_ESCAPE:
			Popup()->Choose(-1);
			break;
		case B_RETURN:
		case B_SPACE:
			if (fHighlighted >= 0)
				Popup()->Choose(fHighlighted);
			break;
		case B_UP_ARROW:
			Step(-1);
			break;
		case B_DOWN_ARROW:
			Step(1);
			break;
	}
}


void
PopUpView::NoteMotion(BPoint where)
{
	if (!fHasStart) {
		fHasStart = true;
		fStart = where;
		return;
	}
	if (std::fabs(where.x - fStart.x) > kDragDistance
		|| std::fabs(where.y - fStart.y) > kDragDistance)
		fMoved = true;
}


bool
PopUpView::AtOpeningSpot(BPoint where) const
{
	return fHasStart && !fMoved
		&& std::fabs(where.x - fStart.x) <= kDragDistance
		&& std::fabs(where.y - fStart.y) <= kDragDistance;
}


int32
PopUpView::SelectableAt(BPoint where) const
{
	int32 index = BPrivate::MenuItemAt(*fSnapshot, where);
	if (index < 0 || !fSnapshot->items[index].enabled)
		return -1;
	return index;
}


void
PopUpView::Highlight(int32 index)
{
	if (index == fHighlighted)
		return;
	BRect area;
	if (fHighlighted >= 0)
		area = fSnapshot->items[fHighlighted].frame;
	if (index >= 0) {
		BRect frame = fSnapshot->items[index].frame;
		area = area.IsValid() ? (area | frame) : frame;
	}
	fHighlighted = index;
	// Drawn at once: the window shows it when this message is done.
	if (area.IsValid())
		Draw(area);
}


void
PopUpView::Step(int32 direction)
{
	int32 count = (int32)fSnapshot->items.size();
	int32 index = fHighlighted;
	for (int32 tries = 0; tries < count; tries++) {
		index = index < 0 ? (direction > 0 ? 0 : count - 1)
						  : (index + direction + count) % count;
		if (fSnapshot->items[index].enabled) {
			Highlight(index);
			return;
		}
	}
}

} // namespace


namespace BPrivate {

BMessenger
OpenPopUpMenuWindow()
{
	std::lock_guard<std::mutex> lock(sOpenLock);
	if (!sOpenWindow.IsValid())
		return BMessenger();
	return sOpenWindow;
}

} // namespace BPrivate


BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked,
	menu_layout layout) :
	BMenu(name, layout),
	fAutoDestruct(false)
{
	SetRadioMode(radioMode);
	SetLabelFromMarked(labelFromMarked);
}


BPopUpMenu::~BPopUpMenu()
{
}


BMenuItem*
BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, bool async)
{
	return Go(where, deliversMessage, openAnyway, BRect(), async);
}


// openAnyway opens a menu that has no items (an empty popup that any
// click closes); without it such a menu does not open.
BMenuItem*
BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway,
	BRect clickToOpen, bool async)
{
	if (CountItems() == 0 && !openAnyway)
		return NULL;

	if (BPrivate::MenuCapture* capture = BPrivate::MenuCapture::Current()) {
		// Someone else shows this menu: hand it over and return as a menu
		// closed without a choice does.
		auto menu = std::make_unique<MenuSnapshot>();
		BPrivate::CopyMenuItems(*this, true, menu.get());
		capture->Record(std::move(menu));
		if (async && fAutoDestruct)
			delete this;
		return NULL;
	}

	auto snapshot = std::make_unique<MenuSnapshot>();
	BPrivate::TakeMenuSnapshot(*this, async && deliversMessage, snapshot.get());
	std::vector<BMenuItem*> items;
	for (const BPrivate::MenuItemSnapshot& item : snapshot->items)
		items.push_back(item.item);

	// The whole menu on the monitor where it opens, off the pointer.
	BPrivate::Display& display = BPrivate::Display::Default();
	BRect frame = BPrivate::PlaceMenu(
		BRect(0, 0, snapshot->width, snapshot->height), where,
		display.Monitors(), display.ScreenFrame());
	// Where the pointer is as the menu opens: a click there chooses
	// nothing. A display without a pointer learns it from the first move.
	std::optional<BPoint> pointer;
	if (!display.IsHeadless()) {
		BPoint screenPointer;
		display.GetPointer(&screenPointer, NULL);
		pointer = screenPointer - frame.LeftTop();
	}

	auto result = std::make_shared<PopUpResult>();
	PopUpWindow* window = new PopUpWindow(frame, std::move(snapshot),
		clickToOpen, pointer, async && deliversMessage,
		async && fAutoDestruct ? this : NULL, result);
	window->Show();
	if (async)
		return NULL;

	int32 chosen;
	{
		std::unique_lock<std::mutex> lock(result->lock);
		result->closed.wait(lock, [&result] { return result->done; });
		chosen = result->chosen;
	}
	if (chosen < 0 || chosen >= (int32)items.size())
		return NULL;

	// The caller waited, so the menu is still its own: mark and deliver
	// here, in the caller's thread, with the item as it is now.
	BMenuItem* item = items[chosen];
	if (IndexOf(item) < 0)
		return NULL;
	if (IsRadioMode())
		item->SetMarked(true);
	if (deliversMessage && item->Message() != NULL) {
		BMessage copy(*item->Message());
		AddChoiceFields(&copy, chosen);
		item->Messenger().SendMessage(&copy, NULL, B_INFINITE_TIMEOUT);
	}
	return item;
}


void
BPopUpMenu::SetAsyncAutoDestruct(bool on)
{
	fAutoDestruct = on;
}


bool
BPopUpMenu::AsyncAutoDestruct() const
{
	return fAutoDestruct;
}
