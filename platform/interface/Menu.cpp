/*
 * Keeps a menu's list of items and turns it into pixels by way of a snapshot. The items are first
 * copied into a MenuSnapshot, then LayoutMenu gives each copy its frame, and drawing and hit
 * testing read only those copies and frames. That order is required, since frames mean nothing
 * before the layout. Draw, ItemFrame and GetPreferredSize each take a fresh snapshot, so there is
 * no stored layout to go stale. A menu owns the items in its list: adding sets an item's fMenu,
 * removing clears it and hands the item back, and the destructor deletes those that are left.
 */
#include <Menu.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <Message.h>

#include "MenuPrivate.h"

namespace {

// Pixels around the items: a one-pixel border and a pixel of air, room
// for the check mark at the left, space after the label.
constexpr float kBorder = 2;
constexpr float kMarkSpace = 18;
constexpr float kRowItemPad = 8;
// The right edge of a shortcut lies halfway into this space.
constexpr float kLabelRight = 14;
constexpr float kItemPadV = 3;
constexpr float kSeparatorHeight = 8;
constexpr float kShortcutGap = 16;


// Layout and drawing both use this text, so the width measured is the width drawn.
std::string
ShortcutText(char shortcut)
{
	std::string text = "Alt+";
	text += shortcut;
	return text;
}

} // namespace


namespace BPrivate {

void
TakeMenuSnapshot(const BMenu& menu, bool messages, MenuSnapshot* snapshot)
{
	CopyMenuItems(menu, messages, snapshot);
	LayoutMenu(snapshot);
}


// Entries keep the menu's order, so an index into the snapshot is also an index into the menu. The
// item pointer in each entry is borrowed and lasts only as long as the item does.
void
CopyMenuItems(const BMenu& menu, bool messages, MenuSnapshot* snapshot)
{
	// Clearing before the resize makes every entry new, so a reused snapshot keeps no old message
	// or frame.
	snapshot->items.clear();
	snapshot->items.resize(menu.CountItems());
	menu.GetFont(&snapshot->font);
	snapshot->layout = menu.Layout();
	for (int32 i = 0; i < menu.CountItems(); i++) {
		BMenuItem* item = menu.ItemAt(i);
		MenuItemSnapshot& copy = snapshot->items[i];
		copy.label = item->Label();
		copy.separator = item->IsSeparator();
		copy.enabled = item->IsEnabled() && !copy.separator;
		copy.marked = item->IsMarked();
		copy.shortcut = item->Shortcut(&copy.modifiers);
		copy.item = item;
		// The message is cloned, so later changes to the item's own message do not reach the
		// snapshot.
		if (messages) {
			if (item->Message() != NULL)
				copy.message = std::make_unique<BMessage>(*item->Message());
			copy.target = item->Messenger();
		}
	}
}


void
LayoutMenu(MenuSnapshot* snapshot)
{
	font_height height;
	snapshot->font.GetHeight(&height);
	float lineHeight = std::ceil(
		height.ascent + height.descent + height.leading);
	// With ascent 9.3, descent 2.2 and no leading, a line is 12 pixels high and an item 18.
	float itemHeight = lineHeight + 2 * kItemPadV;

	float widest = 0;
	float shortcutWidest = 0;
	for (MenuItemSnapshot& item : snapshot->items) {
		if (item.separator)
			continue;
		widest = std::max(widest,
			std::ceil(snapshot->font.StringWidth(item.label.c_str())));
		if (item.shortcut != 0) {
			shortcutWidest = std::max(shortcutWidest,
				std::ceil(snapshot->font.StringWidth(
					ShortcutText(item.shortcut).c_str())));
		}
	}

	if (snapshot->layout == B_ITEMS_IN_ROW) {
		float x = kBorder;
		for (MenuItemSnapshot& item : snapshot->items) {
			float width = item.separator
				? kSeparatorHeight
				: std::ceil(snapshot->font.StringWidth(item.label.c_str()))
					+ 2 * kRowItemPad;
			item.frame = BRect(x, kBorder, x + width - 1,
				kBorder + itemHeight - 1);
			x += width;
		}
		// Sizes follow BRect and are one less than the pixel count. The minimum gives an empty row
		// a width of 13, not 3.
		snapshot->width = std::max(x + kBorder, 2 * kBorder + 10) - 1;
		snapshot->height = itemHeight + 2 * kBorder - 1;
		return;
	}

	// A column (a matrix is laid out as one too).
	float innerWidth = kMarkSpace + widest + kLabelRight;
	// With labels up to 50 wide and shortcuts up to 30, this makes 18 + 50 + 14 + 16 + 30 = 128.
	// Without any shortcut the gap is dropped too.
	if (shortcutWidest > 0)
		innerWidth += kShortcutGap + shortcutWidest;
	innerWidth = std::max(innerWidth, 40.0f);
	float y = kBorder;
	for (MenuItemSnapshot& item : snapshot->items) {
		float h = item.separator ? kSeparatorHeight : itemHeight;
		item.frame = BRect(kBorder, y, kBorder + innerWidth - 1, y + h - 1);
		y += h;
	}
	snapshot->width = innerWidth + 2 * kBorder - 1;
	// Three items of 18 end at y = 56, which gives a height of 57. An empty menu gets 7.
	snapshot->height = std::max(y + kBorder, 2 * kBorder + 4) - 1;
}


void
DrawMenu(BView* view, const MenuSnapshot& snapshot, int32 highlighted,
	BRect updateRect)
{
	rgb_color background = ui_color(B_MENU_BACKGROUND_COLOR);
	rgb_color selected = ui_color(B_MENU_SELECTION_BACKGROUND_COLOR);
	rgb_color text = ui_color(B_MENU_ITEM_TEXT_COLOR);
	rgb_color selectedText = ui_color(B_MENU_SELECTED_ITEM_TEXT_COLOR);
	rgb_color disabledText = tint_color(background, B_DARKEN_3_TINT);
	rgb_color shadow = tint_color(background, B_DARKEN_2_TINT);
	rgb_color shine = tint_color(background, B_LIGHTEN_2_TINT);

	BRect bounds = view->Bounds();
	view->SetDrawingMode(B_OP_COPY);
	view->SetHighColor(background);
	// The fill comes before the border, which it would otherwise erase. Items start two pixels in
	// and leave the border alone.
	view->FillRect(updateRect & bounds);
	view->SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
	view->StrokeRect(bounds);

	font_height height;
	snapshot.font.GetHeight(&height);
	view->SetFont(&snapshot.font);

	for (size_t i = 0; i < snapshot.items.size(); i++) {
		const MenuItemSnapshot& item = snapshot.items[i];
		BRect frame = item.frame;
		if (!frame.Intersects(updateRect))
			continue;

		if (item.separator) {
			// A dark line with a light one below it looks like a groove. A frame from 2 to 9 has
			// them on rows 5 and 6.
			float middle = std::floor((frame.top + frame.bottom) / 2);
			view->SetHighColor(shadow);
			view->StrokeLine(BPoint(frame.left + 2, middle),
				BPoint(frame.right - 2, middle));
			view->SetHighColor(shine);
			view->StrokeLine(BPoint(frame.left + 2, middle + 1),
				BPoint(frame.right - 2, middle + 1));
			continue;
		}

		// A disabled item is never shown highlighted, even when its index is passed in.
		bool isHighlighted = (int32)i == highlighted && item.enabled;
		if (isHighlighted) {
			view->SetHighColor(selected);
			view->FillRect(frame);
		}
		rgb_color color = !item.enabled ? disabledText
			: isHighlighted             ? selectedText
										: text;
		view->SetHighColor(color);

		float baseline = frame.top + kItemPadV + std::ceil(height.ascent);
		float labelLeft = snapshot.layout == B_ITEMS_IN_ROW
			? frame.left + kRowItemPad
			: frame.left + kMarkSpace;
		// A row reserves no space for marks, so none is drawn there.
		if (item.marked && snapshot.layout != B_ITEMS_IN_ROW) {
			// A check mark in the space left of the label.
			float x = frame.left + 5;
			float y = baseline - std::ceil(height.ascent / 2);
			view->StrokeLine(BPoint(x, y), BPoint(x + 3, y + 3));
			view->StrokeLine(BPoint(x + 3, y + 3), BPoint(x + 9, y - 3));
		}
		view->DrawString(item.label.c_str(), BPoint(labelLeft, baseline));
		if (item.shortcut != 0) {
			std::string shortcut = ShortcutText(item.shortcut);
			float width = snapshot.font.StringWidth(shortcut.c_str());
			view->DrawString(shortcut.c_str(),
				BPoint(frame.right - kLabelRight / 2 - width, baseline));
		}
	}
}


// Separators and disabled items are found as well, so the caller has to check what it gets. With
// frames 2 to 21 and 22 to 41, y = 21.6 still belongs to the first. A point on the border gives
// -1.
int32
MenuItemAt(const MenuSnapshot& snapshot, BPoint point)
{
	for (size_t i = 0; i < snapshot.items.size(); i++) {
		BRect frame = snapshot.items[i].frame;
		// Frames tile the menu: a point belongs to the pixel it lies in.
		if (point.x >= frame.left && point.x < frame.right + 1
			&& point.y >= frame.top && point.y < frame.bottom + 1)
			return (int32)i;
	}
	return -1;
}

} // namespace BPrivate


BMenu::BMenu(const char* name, menu_layout layout) :
	BView(BRect(0, 0, 0, 0), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
	fLayout(layout),
	fRadioMode(false),
	fLabelFromMarked(false),
	fEnabled(true),
	fHighlighted(-1)
{
	SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
}


BMenu::~BMenu()
{
	for (BMenuItem* item : fItems) {
		// Unlinked first, so that the item being deleted no longer refers to this menu.
		item->fMenu = NULL;
		delete item;
	}
	fItems.clear();
}


bool
BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, (int32)fItems.size());
}


bool
BMenu::AddItem(BMenuItem* item, int32 index)
{
	// An index equal to the count appends. When an item is refused, because it already sits in a
	// menu for instance, it stays the caller's to delete.
	if (item == NULL || item->fMenu != NULL || index < 0
		|| index > (int32)fItems.size())
		return false;
	fItems.insert(fItems.begin() + index, item);
	item->fMenu = this;
	if (fRadioMode && item->fMarked) {
		// The newcomer's mark wins, as if it had been set now.
		item->SetMarked(true);
	}
	Invalidate();
	return true;
}


bool
BMenu::AddSeparatorItem()
{
	return AddItem(new BSeparatorItem());
}


bool
BMenu::RemoveItem(BMenuItem* item)
{
	auto position = std::find(fItems.begin(), fItems.end(), item);
	if (item == NULL || position == fItems.end())
		return false;
	fItems.erase(position);
	item->fMenu = NULL;
	// The items behind the removed one have moved up, so an old index could point at the wrong
	// one.
	fHighlighted = -1;
	Invalidate();
	return true;
}


BMenuItem*
BMenu::RemoveItem(int32 index)
{
	BMenuItem* item = ItemAt(index);
	if (item != NULL)
		RemoveItem(item);
	return item;
}


int32
BMenu::CountItems() const
{
	return (int32)fItems.size();
}


BMenuItem*
BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= (int32)fItems.size())
		return NULL;
	return fItems[index];
}


int32
BMenu::IndexOf(BMenuItem* item) const
{
	auto position = std::find(fItems.begin(), fItems.end(), item);
	if (position == fItems.end())
		return -1;
	return (int32)(position - fItems.begin());
}


BMenuItem*
BMenu::FindItem(const char* label) const
{
	if (label == NULL)
		return NULL;
	for (BMenuItem* item : fItems) {
		// The match is exact, including case, and the first one wins.
		if (std::strcmp(item->Label(), label) == 0)
			return item;
	}
	return NULL;
}


BMenuItem*
BMenu::FindItem(uint32 command) const
{
	for (BMenuItem* item : fItems) {
		// An item without a message never matches, whatever command is asked for.
		if (item->Message() != NULL && item->Command() == command)
			return item;
	}
	return NULL;
}


BMenuItem*
BMenu::FindMarked() const
{
	for (BMenuItem* item : fItems) {
		if (item->IsMarked())
			return item;
	}
	return NULL;
}


status_t
BMenu::SetTargetForItems(BHandler* target)
{
	status_t result = B_OK;
	for (BMenuItem* item : fItems) {
		// A failure does not stop the loop: the remaining items still get the target, and the
		// first error is returned.
		status_t status = item->SetTarget(target, NULL);
		if (result == B_OK)
			result = status;
	}
	return result;
}


void
BMenu::SetRadioMode(bool on)
{
	// Switching the mode off leaves the marks as they are.
	fRadioMode = on;
	if (!on)
		return;
	// Keep the first mark only.
	bool seen = false;
	for (BMenuItem* item : fItems) {
		if (item->fMarked && seen)
			item->fMarked = false;
		seen = seen || item->fMarked;
	}
}


bool
BMenu::IsRadioMode() const
{
	return fRadioMode;
}


void
BMenu::SetLabelFromMarked(bool on)
{
	fLabelFromMarked = on;
}


bool
BMenu::IsLabelFromMarked() const
{
	return fLabelFromMarked;
}


menu_layout
BMenu::Layout() const
{
	return fLayout;
}


void
BMenu::SetEnabled(bool enabled)
{
	if (fEnabled == enabled)
		return;
	fEnabled = enabled;
	Invalidate();
}


bool
BMenu::IsEnabled() const
{
	return fEnabled;
}


void
BMenu::Draw(BRect updateRect)
{
	BPrivate::MenuSnapshot snapshot;
	BPrivate::TakeMenuSnapshot(*this, false, &snapshot);
	BPrivate::DrawMenu(this, snapshot, fHighlighted, updateRect);
}


BRect
BMenu::ItemFrame(int32 index) const
{
	// Checked before the snapshot is taken, whose items are indexed below without a check of their
	// own.
	if (index < 0 || index >= (int32)fItems.size())
		return BRect();
	BPrivate::MenuSnapshot snapshot;
	BPrivate::TakeMenuSnapshot(*this, false, &snapshot);
	return snapshot.items[index].frame;
}


void
BMenu::GetPreferredSize(float* width, float* height)
{
	BPrivate::MenuSnapshot snapshot;
	BPrivate::TakeMenuSnapshot(*this, false, &snapshot);
	if (width != NULL)
		*width = snapshot.width;
	if (height != NULL)
		*height = snapshot.height;
}
