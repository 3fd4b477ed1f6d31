// What menus share between BMenu, the popup window and tests: a snapshot
// of a menu's items, its layout and its drawing.
//
// A snapshot is taken in the thread of whoever opens the menu and then
// belongs to the popup window alone: the popup never touches the BMenu or
// its items again, so the menu's owner may change or delete them (or
// itself) while the popup is open.
#ifndef _PRIVATE_MENU_PRIVATE_H
#define _PRIVATE_MENU_PRIVATE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Font.h>
#include <Menu.h>
#include <Message.h>
#include <Messenger.h>
#include <Rect.h>

class BMenuItem;
class BView;

namespace BPrivate {

struct MenuItemSnapshot {
	std::string label;
	bool separator = false;
	bool enabled = true;
	bool marked = false;
	char shortcut = 0;
	uint32 modifiers = 0;
	// A copy of the item's message (null when it has none) and its target.
	std::unique_ptr<BMessage> message;
	BMessenger target;
	// The item itself, to hand back from a synchronous Go; never
	// dereferenced by the popup.
	BMenuItem* item = nullptr;
	BRect frame; // in the menu's coordinates
};

struct MenuSnapshot {
	std::vector<MenuItemSnapshot> items;
	BFont font;
	menu_layout layout = B_ITEMS_IN_COLUMN;
	float width = 0; // the menu's bounds: (0, 0, width, height)
	float height = 0;
};

// Copies what the menu shows and what its items send; with messages
// false, only what is needed to draw it.
void TakeMenuSnapshot(const BMenu& menu, bool messages, MenuSnapshot* snapshot);
// The same without the layout: the items only, frames left empty (no font
// is needed, so nothing is loaded for it).
void CopyMenuItems(const BMenu& menu, bool messages, MenuSnapshot* snapshot);
// Sets every item's frame and the menu's size from the labels and font.
void LayoutMenu(MenuSnapshot* snapshot);
// Draws the menu into view (whose bounds it fills), highlighting the item
// at index highlighted (-1 for none).
void DrawMenu(BView* view, const MenuSnapshot& snapshot, int32 highlighted,
	BRect updateRect);
// The index of the item under point (menu coordinates), or -1.
int32 MenuItemAt(const MenuSnapshot& snapshot, BPoint point);

// Menus captured instead of shown. While a MenuCapture lives in a thread,
// BPopUpMenu::Go in that thread records the menu's items (with copies of
// their messages and their targets) and returns as if the menu had been
// closed without a choice. Hosts that draw an item's menu themselves get
// the menu the item's own code opens this way.
class MenuCapture {
public:
	MenuCapture();
	~MenuCapture();
	MenuCapture(const MenuCapture&) = delete;
	MenuCapture& operator=(const MenuCapture&) = delete;

	// The capture of the calling thread, or null.
	static MenuCapture* Current();
	void Record(std::unique_ptr<MenuSnapshot> menu);
	// The menu opened last while the capture lived, or null.
	std::unique_ptr<MenuSnapshot> Take();

private:
	MenuCapture* fOuter;
	std::unique_ptr<MenuSnapshot> fMenu;
};

// What a click opened, for whoever shows menus itself.
using MenuAnswer = std::function<void(std::unique_ptr<MenuSnapshot>)>;
// From work posted to the window (LooperPost.h), so in its thread with it
// locked: dispatches the click `down` to the window with menus captured
// and gives the menu it opened, null when none did or the window has gone.
std::unique_ptr<MenuSnapshot> DispatchCapturingMenu(const BMessenger& window,
	BMessage* down);

// Delivers the choice of item index of a snapshot taken with messages,
// as an open menu does: a copy of the item's message, with "index" and
// "when" added, to the item's target.
status_t DeliverMenuChoice(const MenuSnapshot& menu, int32 index,
	bigtime_t timeout);

} // namespace BPrivate

#endif // _PRIVATE_MENU_PRIVATE_H
