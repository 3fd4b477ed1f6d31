// One tray item on the session bus, in the bus's thread: a connection of
// its own that owns the name org.kde.StatusNotifierItem-PID-N, the item
// object /StatusNotifierItem (org.kde.StatusNotifierItem) and its menu
// /MenuBar (com.canonical.dbusmenu).
//
// The menu is the one the item's view opens on a secondary click: asked
// for it (GetLayout, AboutToShow), the item sends its window that click
// with menus captured, and answers the host once the window has handed the
// menu over. A "clicked" event delivers the chosen entry's message to its
// target as a choice in an open menu does.
#ifndef STATUS_NOTIFIER_ITEM_H
#define STATUS_NOTIFIER_ITEM_H

#include <memory>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include <SupportDefs.h>

#include "MenuPrivate.h"


namespace BPrivate {

class NotifierCore;
struct ItemState;

extern const char* const kItemPath;
extern const char* const kItemInterface;
extern const char* const kMenuPath;
extern const char* const kMenuInterface;

class NotifierItem {
public:
	NotifierItem(NotifierCore& core, std::shared_ptr<ItemState> state,
		int32 serial);
	~NotifierItem();

	NotifierItem(const NotifierItem&) = delete;
	NotifierItem& operator=(const NotifierItem&) = delete;

	bool Open(std::string* error);
	const std::string& BusName() const { return fName; }
	void Register(const std::string& watcher);
	void IconChanged();
	void TitleChanged();
	void ToolTipChanged();

	// The window's answer to a request for the menu (null: none opened).
	void MenuArrived(int64 request, std::unique_ptr<MenuSnapshot> menu);

	// The object tables' callbacks.
	static int GetProperty(sd_bus* bus, const char* path, const char* interface,
		const char* property, sd_bus_message* reply, void* data,
		sd_bus_error* error);
	static int OnActivate(sd_bus_message* call, void* data,
		sd_bus_error* error);
	static int OnSecondaryActivate(sd_bus_message* call, void* data,
		sd_bus_error* error);
	static int OnContextMenu(sd_bus_message* call, void* data,
		sd_bus_error* error);
	static int OnScroll(sd_bus_message* call, void* data, sd_bus_error* error);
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

	// Sends the item's window a click of buttons at the item's middle;
	// with a request token, the click's menu is captured for it.
	bool Click(uint32 buttons, int32 x, int32 y, int64 request);
	void AskForMenu();
	void MenuTimedOut();
	void AnswerPending(bool changed);
	int ReplyLayout(sd_bus_message* call, int32 parent);
	bool ChooseEntry(int32 id);

	NotifierCore& fCore;
	std::shared_ptr<ItemState> fState;
	const int32 fSerial;
	std::string fName;
	sd_bus* fBus;
	sd_bus_slot* fItemObject;
	sd_bus_slot* fMenuObject;
	sd_bus_slot* fRegistration;

	std::unique_ptr<MenuSnapshot> fMenu;
	uint32 fRevision;
	int64 fMenuRequest; // 0: none asked for
	uint64 fMenuTimer;
	std::vector<PendingCall> fPending;
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_ITEM_H
