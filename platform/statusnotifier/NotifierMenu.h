// The menu of one tray item on the session bus, in the bus's thread: the
// object /MenuBar (com.canonical.dbusmenu) on the item's connection.
//
// The menu is the one the item's view opens on a secondary click: asked
// for it (GetLayout, AboutToShow), the menu has the item send its window
// that click with menus captured, and answers the host once the window has
// handed the menu over, or with what it had when the window does not
// within a few seconds. A "clicked" event delivers the chosen entry's
// message to its target as a choice in an open menu does.
//
// Owned by its NotifierItem, which outlives it and whose connection it
// uses; Close answers what is still waiting before that connection goes.
#ifndef STATUS_NOTIFIER_MENU_H
#define STATUS_NOTIFIER_MENU_H

#include <functional>
#include <memory>
#include <vector>

#include <systemd/sd-bus.h>

#include <SupportDefs.h>

#include "MenuPrivate.h"

namespace BPrivate {

class NotifierCore;
struct ItemState;

extern const char* const kMenuPath;
extern const char* const kMenuInterface;

class NotifierMenu {
public:
	// serial: the item's, through which the window's answer finds the menu
	// again. click: sends the item's window a secondary click whose menu
	// is captured and given to the answer, in the window's thread; false
	// when the window cannot take it.
	NotifierMenu(NotifierCore& core, std::shared_ptr<ItemState> state,
		int32 serial, std::function<bool(MenuAnswer answer)> click);
	~NotifierMenu();

	NotifierMenu(const NotifierMenu&) = delete;
	NotifierMenu& operator=(const NotifierMenu&) = delete;

	// Puts the menu's object on the item's connection (a negative errno
	// when it cannot).
	int Open(sd_bus* bus);
	// Gives up the request under way, answers the calls still waiting with
	// an error and takes the object off the connection.
	void Close();

	// The window's answer to a request for the menu (null: none opened).
	void MenuArrived(int64 request, std::unique_ptr<MenuSnapshot> menu);

	// The object table's callbacks.
	static int GetMenuProperty(sd_bus* bus, const char* path,
		const char* interface, const char* property, sd_bus_message* reply,
		void* data, sd_bus_error* error);
	static int OnGetLayout(sd_bus_message* call, void* data,
		sd_bus_error* error);
	static int OnGetGroupProperties(sd_bus_message* call, void* data,
		sd_bus_error* error);
	static int OnEvent(sd_bus_message* call, void* data, sd_bus_error* error);
	static int OnEventGroup(sd_bus_message* call, void* data,
		sd_bus_error* error);
	static int OnAboutToShow(sd_bus_message* call, void* data,
		sd_bus_error* error);
	static int OnAboutToShowGroup(sd_bus_message* call, void* data,
		sd_bus_error* error);

private:
	struct PendingCall {
		sd_bus_message* call;
		bool layout; // GetLayout; AboutToShow otherwise
		int32 parent;
	};

	void AskForMenu();
	void MenuTimedOut();
	void AnswerPending(bool changed);
	int ReplyLayout(sd_bus_message* call, int32 parent);
	bool ChooseEntry(int32 id);

	NotifierCore& fCore;
	std::shared_ptr<ItemState> fState;
	const int32 fSerial;
	std::function<bool(MenuAnswer answer)> fClick;
	sd_bus* fBus; // the item's
	sd_bus_slot* fObject;

	std::unique_ptr<MenuSnapshot> fMenu;
	uint32 fRevision;
	int64 fMenuRequest; // 0: none asked for
	int64 fLastRequest; // the number of the last asked for
	uint64 fMenuTimer;
	std::vector<PendingCall> fPending;
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_MENU_H
