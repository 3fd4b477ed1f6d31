// One tray item on the session bus, in the bus's thread: a connection of
// its own that owns the name org.kde.StatusNotifierItem-PID-N and the item
// object /StatusNotifierItem (org.kde.StatusNotifierItem), with the item's
// menu beside it on the same connection (NotifierMenu.h).
//
// Registered with a watcher, the item is shown only once the watcher lists
// it (RegisteredStatusNotifierItems, StatusNotifierItemRegistered); when
// it does not within a few seconds, or drops it while it is there, the
// core is told (NotifierCore::ItemNotListed) and publishes it again under
// a new name, or gives up on the watcher.
#ifndef STATUS_NOTIFIER_ITEM_H
#define STATUS_NOTIFIER_ITEM_H

#include <memory>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include <SupportDefs.h>

#include "NotifierMenu.h"


namespace BPrivate {

class NotifierCore;
struct ItemState;

extern const char* const kItemPath;
extern const char* const kItemInterface;

class NotifierItem {
public:
	// attempt counts the items published for this one so far, this one
	// included; name makes its bus name unique in the process.
	NotifierItem(NotifierCore& core, std::shared_ptr<ItemState> state,
		int32 serial, int32 attempt, int32 name);
	~NotifierItem();

	NotifierItem(const NotifierItem&) = delete;
	NotifierItem& operator=(const NotifierItem&) = delete;

	bool Open(std::string* error);
	const std::string& BusName() const { return fName; }
	int32 Attempt() const { return fAttempt; }
	const std::shared_ptr<ItemState>& State() const { return fState; }
	// Tells the watcher of the item (none: the watcher has gone).
	void Register(const std::string& watcher);
	// What the watcher says of an entry of its list (a bus name, maybe
	// with the object's path).
	void WatcherListed(const std::string& entry);
	void WatcherDropped(const std::string& entry);
	void IconChanged();
	void TitleChanged();
	void ToolTipChanged();

	NotifierMenu& Menu() { return fMenu; }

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

private:
	// Sends the item's window a click of buttons at the item's middle;
	// with an answer, the click's menu is captured and given to it, in the
	// window's thread.
	bool Click(uint32 buttons, int32 x, int32 y, MenuAnswer answer = nullptr);
	bool Gone() const;
	bool Names(const std::string& entry) const;
	void SetListed(bool listed);
	void AskWhetherListed();
	void WaitForListing();
	static int OnRegistered(sd_bus_message* reply, void* data,
		sd_bus_error* error);
	static int OnListAnswer(sd_bus_message* reply, void* data,
		sd_bus_error* error);

	NotifierCore& fCore;
	std::shared_ptr<ItemState> fState;
	const int32 fSerial;
	const int32 fAttempt;
	const int32 fNameNumber;
	std::string fName;
	std::string fWatcher;
	sd_bus* fBus;
	sd_bus_slot* fItemObject;
	sd_bus_slot* fRegistration;
	sd_bus_slot* fListQuestion;
	bool fAccepted; // the watcher answered the registration without error
	bool fListed;
	uint64 fListTimer;
	// After fState, from which it is made.
	NotifierMenu fMenu;
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_ITEM_H
