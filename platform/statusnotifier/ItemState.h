// What an item's surface (in the tray window's thread) and its object on
// the bus (in the bus's thread) share, under its lock. The surface writes
// the pixmaps in place and the bus thread reads them from there when a
// host asks: they are handed over without a copy.
#ifndef STATUS_NOTIFIER_ITEM_STATE_H
#define STATUS_NOTIFIER_ITEM_STATE_H

#include <mutex>
#include <string>
#include <vector>

#include <Messenger.h>
#include <Point.h>

#include "ItemPixmap.h"

namespace BPrivate {

struct ItemState {
	std::mutex lock;
	std::string title;
	std::string toolTip;           // the view's tool tip, the ToolTip's text
	std::vector<ItemPixmap> icons; // one for each of kItemPixmapSizes
	// The same pixels by name in a theme of the item's own
	// (ItemIconTheme.h); empty when there is none.
	std::string iconName;
	std::string iconThemePath;
	// A NewIcon is on its way to the bus thread: changes until it is sent
	// go with it.
	bool iconPending = false;
	// Hidden: whatever was on its way is not said any more.
	bool gone = false;
	// A watcher lists the item (only then does a host show it).
	bool listed = false;
	BMessenger events;   // the window that shows the item
	BPoint center;       // the item's middle, window coordinates
	BPoint halfSize;     // from the item's (0, 0) to its middle
	BPoint screenOrigin; // where the host last said the item is
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_ITEM_STATE_H
