// An item of a menu: a label, an optional shortcut and a message that is
// sent to the item's target when the item is chosen. The item owns its
// message.
#ifndef _MENU_ITEM_H
#define _MENU_ITEM_H

#include <string>

#include <Archivable.h>
#include <Invoker.h>

class BMenu;
class BMessage;

class BMenuItem : public BArchivable, public BInvoker {
public:
	BMenuItem(const char* label, BMessage* message, char shortcut = 0,
		uint32 modifiers = 0);
	virtual ~BMenuItem();

	virtual void SetLabel(const char* label);
	const char* Label() const;
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;
	virtual void SetMarked(bool marked);
	bool IsMarked() const;
	char Shortcut(uint32* modifiers = NULL) const;

	BMenu* Menu() const;
	virtual bool IsSeparator() const;

private:
	friend class BMenu;

	std::string fLabel;
	char fShortcut;
	uint32 fModifiers;
	bool fEnabled;
	bool fMarked;
	BMenu* fMenu;
};

class BSeparatorItem : public BMenuItem {
public:
	BSeparatorItem();
	virtual ~BSeparatorItem();

	virtual void SetEnabled(bool enabled);
	virtual bool IsSeparator() const;
};

#endif // _MENU_ITEM_H
