/*
 * Holds the state of one menu entry and keeps the menu that shows it up to date. An item works
 * with or without a menu: while fMenu is set, changes to label, enabling or mark invalidate that
 * menu, and the destructor takes the item out of it. A separator is an item with an empty label
 * and no message that stays disabled.
 */
#include <MenuItem.h>

#include <Menu.h>
#include <Message.h>


BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut,
	uint32 modifiers) :
	BArchivable(),
	BInvoker(message, NULL),
	fLabel(label != NULL ? label : ""),
	fShortcut(shortcut),
	fModifiers(modifiers),
	fEnabled(true),
	fMarked(false),
	fMenu(NULL)
{
}


BMenuItem::~BMenuItem()
{
	// An item deleted while a menu still holds it leaves the menu first,
	// so that the menu never reaches freed memory.
	if (fMenu != NULL)
		fMenu->RemoveItem(this);
}


void
BMenuItem::SetLabel(const char* label)
{
	fLabel = label != NULL ? label : "";
	if (fMenu != NULL)
		fMenu->Invalidate();
}


const char*
BMenuItem::Label() const
{
	return fLabel.c_str();
}


void
BMenuItem::SetEnabled(bool enabled)
{
	// Compares the item's own flag, not IsEnabled(), which also depends on the menu.
	if (fEnabled == enabled)
		return;
	fEnabled = enabled;
	if (fMenu != NULL)
		fMenu->Invalidate();
}


bool
BMenuItem::IsEnabled() const
{
	return fEnabled && (fMenu == NULL || fMenu->IsEnabled());
}


void
BMenuItem::SetMarked(bool marked)
{
	// The others are cleared through the field, so the menu is invalidated once, at the end.
	// Unmarking picks no substitute, so a radio menu can have no mark.
	if (marked && fMenu != NULL && fMenu->IsRadioMode()) {
		for (int32 i = 0; i < fMenu->CountItems(); i++) {
			BMenuItem* other = fMenu->ItemAt(i);
			if (other != this)
				other->fMarked = false;
		}
	}
	fMarked = marked;
	if (fMenu != NULL)
		fMenu->Invalidate();
}


bool
BMenuItem::IsMarked() const
{
	return fMarked;
}


char
BMenuItem::Shortcut(uint32* modifiers) const
{
	if (modifiers != NULL)
		*modifiers = fModifiers;
	return fShortcut;
}


BMenu*
BMenuItem::Menu() const
{
	return fMenu;
}


bool
BMenuItem::IsSeparator() const
{
	return false;
}


BSeparatorItem::BSeparatorItem() :
	BMenuItem("", NULL)
{
	// Names the base version because the override below ignores its argument.
	BMenuItem::SetEnabled(false);
}


BSeparatorItem::~BSeparatorItem()
{
}


void
BSeparatorItem::SetEnabled(bool)
{
	// A separator is never chosen.
}


bool
BSeparatorItem::IsSeparator() const
{
	return true;
}
