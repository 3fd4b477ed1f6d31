// A menu that opens at a point. Go() shows it, lets the user choose, and
// closes it on a choice, a click elsewhere or Escape. A click on an item
// chooses it, and so does a release over one after the pointer was
// dragged there with the opening button held (the release of the click
// that opened the menu does not). With deliversMessage a copy of the
// chosen item's message, with "index" (int32) and "when" (int64) added,
// goes to the item's target.
//
// The asynchronous form returns NULL at once and the choice arrives later
// as that message; the open menu works from a copy of the items taken by
// Go, so the owner may change or delete the menu meanwhile (and nothing is
// marked). The synchronous form blocks the caller until the menu closes
// and returns the chosen item (or NULL), marked when in radio mode.
#ifndef _POP_UP_MENU_H
#define _POP_UP_MENU_H

#include <Menu.h>

class BPopUpMenu : public BMenu {
public:
	BPopUpMenu(const char* name, bool radioMode = true,
		bool labelFromMarked = true, menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BPopUpMenu();

	BMenuItem* Go(BPoint where, bool deliversMessage = false,
		bool openAnyway = false, bool async = false);
	BMenuItem* Go(BPoint where, bool deliversMessage, bool openAnyway,
		BRect clickToOpen, bool async = false);

	void SetAsyncAutoDestruct(bool on);
	bool AsyncAutoDestruct() const;

private:
	bool fAutoDestruct;
};

#endif // _POP_UP_MENU_H
