// The status notifier side of a process: the bus thread, a connection of
// its own that watches for the watcher (org.kde.StatusNotifierWatcher) and
// whether a host has registered with it, and the items on the bus.
//
// A watcher that does not list the items it is told of (NotifierItem.h)
// gets each of them under a new name once more; when it lists none of
// those either, no host is taken to be there until a host registers with
// it again or another watcher takes its place, so that the tray shows its
// items elsewhere meanwhile.
//
// Everything but HostAvailable(), NextSerial(), IconChanged() and the
// loop's Post() and RunIfAsleep() belongs to the bus thread (or to whoever
// RunIfAsleep runs work for). Work posted to the loop may use the core through
// a plain pointer: the loop ends before the core's members do.
#ifndef STATUS_NOTIFIER_CORE_H
#define STATUS_NOTIFIER_CORE_H

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <systemd/sd-bus.h>

#include <SupportDefs.h>

#include "BusLoop.h"


namespace BPrivate {

class NotifierItem;
struct ItemState;

extern const char* const kWatcherService;
extern const char* const kWatcherPath;
extern const char* const kWatcherInterface;

class NotifierCore : public std::enable_shared_from_this<NotifierCore> {
public:
	// Connects to the session bus, learns whether a watcher with a host is
	// there now, and starts the bus thread. Null, with the reason in
	// *error, without a session bus.
	static std::shared_ptr<NotifierCore> Open(std::function<void()> hostChanged,
		std::string* error);
	~NotifierCore();

	NotifierCore(const NotifierCore&) = delete;
	NotifierCore& operator=(const NotifierCore&) = delete;

	// Any thread.
	bool HostAvailable() const { return fAvailable.load(); }
	int32 NextSerial() { return fNextSerial++; }
	BusLoop& Loop() { return *fLoop; }
	// Tell the hosts that the item's pixmaps (its tool tip) changed: from
	// the calling thread when the bus thread sleeps, so that a change
	// wakes it only for what the hosts ask then; posted to it otherwise.
	// They allocate nothing once the loop's queue has grown.
	void IconChanged(int32 serial) { Tell(serial, false); }
	void ToolTipChanged(int32 serial) { Tell(serial, true); }

	// Bus thread.
	const std::string& Watcher() const { return fWatcher; }
	void AddItem(int32 serial, std::shared_ptr<ItemState> state);
	void RemoveItem(int32 serial);
	NotifierItem* FindItem(int32 serial);
	// The item's time for the watcher to list it is up: it is published
	// again, or the watcher given up on.
	void ItemNotListed(int32 serial);

private:
	NotifierCore(std::unique_ptr<BusLoop> loop, sd_bus* bus,
		std::function<void()> hostChanged);

	void Tell(int32 serial, bool toolTip);
	bool Watch(std::string* error);
	void WatcherChanged(const std::string& owner);
	void AskForHost();
	void Update();
	void BusClosed();
	void Republish(int32 serial);
	bool Publish(int32 serial, std::shared_ptr<ItemState> state, int32 attempt);

	static int OnOwnerChanged(sd_bus_message* message, void* data,
		sd_bus_error* error);
	static int OnHostSignal(sd_bus_message* message, void* data,
		sd_bus_error* error);
	static int OnHostAnswer(sd_bus_message* message, void* data,
		sd_bus_error* error);

	std::unique_ptr<BusLoop> fLoop;
	sd_bus* fBus;
	sd_bus_slot* fOwnerMatch;
	sd_bus_slot* fHostMatch;
	sd_bus_slot* fHostQuestion;
	std::function<void()> fHostChanged;

	std::string fWatcher; // the watcher's unique name, empty if none
	bool fHostRegistered;
	bool fWatcherFailing; // it listed none of an item's names
	std::atomic<bool> fAvailable;
	std::atomic<int32> fNextSerial;
	std::map<int32, std::unique_ptr<NotifierItem>> fItems;
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_CORE_H
