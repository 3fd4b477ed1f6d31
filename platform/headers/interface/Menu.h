// A menu: an ordered list of items, shown as a view when it is open. The
// menu owns the items it holds; RemoveItem hands an item back to the
// caller. Radio mode keeps at most one item marked; label-from-marked makes
// a menu field's label follow the marked item.
#ifndef _MENU_H
#define _MENU_H

#include <vector>

#include <View.h>

class BMenuItem;

enum menu_layout {
	B_ITEMS_IN_ROW = 0,
	B_ITEMS_IN_COLUMN,
	B_ITEMS_IN_MATRIX,
};

class BMenu : public BView {
public:
	BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BMenu();

	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	bool AddSeparatorItem();
	bool RemoveItem(BMenuItem* item);
	BMenuItem* RemoveItem(int32 index);

	int32 CountItems() const;
	BMenuItem* ItemAt(int32 index) const;
	int32 IndexOf(BMenuItem* item) const;
	BMenuItem* FindItem(const char* label) const;
	BMenuItem* FindItem(uint32 command) const;
	BMenuItem* FindMarked() const;

	virtual status_t SetTargetForItems(BHandler* target);

	virtual void SetRadioMode(bool on);
	bool IsRadioMode() const;
	virtual void SetLabelFromMarked(bool on);
	bool IsLabelFromMarked() const;
	menu_layout Layout() const;

	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	virtual void Draw(BRect updateRect);

	// Size the open menu takes with its items and font.
	BRect ItemFrame(int32 index) const;
	void GetPreferredSize(float* width, float* height);

private:
	friend class BMenuItem;

	std::vector<BMenuItem*> fItems;
	menu_layout fLayout;
	bool fRadioMode;
	bool fLabelFromMarked;
	bool fEnabled;
	int32 fHighlighted;
};

#endif // _MENU_H
