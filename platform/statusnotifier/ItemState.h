// What an item's surface (in the tray window's thread) and its object on
// the bus (in the bus's thread) share, under its lock.
#ifndef STATUS_NOTIFIER_ITEM_STATE_H
#define STATUS_NOTIFIER_ITEM_STATE_H

#include <mutex>
#include <string>

#include <Messenger.h>
#include <Point.h>

#include "ItemPixmap.h"

namespace BPrivate {

struct ItemState {
	std::mutex lock;
	std::string title;
	std::string toolTip;  // the view's tool tip, the ToolTip's text
	ItemPixmap icon;      // the item's size
	ItemPixmap largeIcon; // twice it
	BMessenger events;    // the window that shows the item
	BPoint center;        // the item's middle, window coordinates
	BPoint halfSize;      // from the item's (0, 0) to its middle
	BPoint screenOrigin;  // where the host last said the item is
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_ITEM_STATE_H
