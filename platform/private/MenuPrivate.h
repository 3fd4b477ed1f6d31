// What menus share between BMenu, the popup window and tests: a snapshot
// of a menu's items, its layout and its drawing.
//
// A snapshot is taken in the thread of whoever opens the menu and then
// belongs to the popup window alone: the popup never touches the BMenu or
// its items again, so the menu's owner may change or delete them (or
// itself) while the popup is open.
#ifndef _PRIVATE_MENU_PRIVATE_H
#define _PRIVATE_MENU_PRIVATE_H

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
	BRect frame;                 // in the menu's coordinates
};

struct MenuSnapshot {
	std::vector<MenuItemSnapshot> items;
	BFont font;
	menu_layout layout = B_ITEMS_IN_COLUMN;
	float width = 0;             // the menu's bounds: (0, 0, width, height)
	float height = 0;
};

// Copies what the menu shows and what its items send; with messages
// false, only what is needed to draw it.
void TakeMenuSnapshot(const BMenu& menu, bool messages,
	MenuSnapshot* snapshot);
// Sets every item's frame and the menu's size from the labels and font.
void LayoutMenu(MenuSnapshot* snapshot);
// Draws the menu into view (whose bounds it fills), highlighting the item
// at index highlighted (-1 for none).
void DrawMenu(BView* view, const MenuSnapshot& snapshot, int32 highlighted,
	BRect updateRect);
// The index of the item under point (menu coordinates), or -1.
int32 MenuItemAt(const MenuSnapshot& snapshot, BPoint point);

// The popup menu window open now, if any (an invalid messenger when none
// is): tests post mouse and key messages to it, with "where" in the
// window's coordinates, which are those of the snapshot's item frames.
BMessenger OpenPopUpMenuWindow();

} // namespace BPrivate

#endif // _PRIVATE_MENU_PRIVATE_H
