/*
 * Keeps track of who owns the watcher's name and whether a host is registered with it, and turns
 * both into one availability flag and a callback. The first answers are fetched with blocking
 * calls before the bus thread starts; afterwards signals and asynchronous replies change the same
 * fields, and Update() works out the flag from them. Items are kept by serial, and a change of
 * watcher registers each of them anew. An item reported as not listed is replaced under another
 * name until its attempts run out, which counts against the watcher.
 */
#include "NotifierCore.h"

#include <cstdio>
#include <cstring>

#include <systemd/sd-bus.h>

#include "ItemState.h"
#include "NotifierItem.h"

namespace BPrivate {

const char* const kWatcherService = "org.kde.StatusNotifierWatcher";
const char* const kWatcherPath = "/StatusNotifierWatcher";
const char* const kWatcherInterface = "org.kde.StatusNotifierWatcher";

namespace {

// Questions asked before the thread starts wait at most this long: a bus
// that does not answer must not hold up the tray.
constexpr uint64_t kStartTimeout = 2000000;
// How many times an item is published for one watcher, each under a name
// of its own, before the watcher is given up on.
constexpr int32 kPublishAttempts = 2;

} // namespace


std::shared_ptr<NotifierCore>
NotifierCore::Open(std::function<void()> hostChanged, std::string* error)
{
	std::unique_ptr<BusLoop> loop = BusLoop::Create(error);
	if (!loop)
		return nullptr;

	sd_bus* bus = nullptr;
	int result = sd_bus_open_user(&bus);
	if (result < 0) {
		if (error != nullptr) {
			*error = std::string("cannot connect to the session bus: ")
				+ strerror(-result);
		}
		return nullptr;
	}
	std::shared_ptr<NotifierCore> core(
		new NotifierCore(std::move(loop), bus, std::move(hostChanged)));
	// Must come before the loop starts: Watch() makes blocking calls on the connection and sets
	// fields without a lock. If it fails, the core's destructor releases the connection and any
	// match already added.
	if (!core->Watch(error))
		return nullptr;
	// A plain pointer, because a shared one held by the loop, which the core itself owns, would
	// keep the core alive forever.
	core->fLoop->Add(bus, [raw = core.get()] { raw->BusClosed(); });
	core->fLoop->Start();
	return core;
}


NotifierCore::NotifierCore(std::unique_ptr<BusLoop> loop, sd_bus* bus,
	std::function<void()> hostChanged) :
	fLoop(std::move(loop)),
	fBus(bus),
	fOwnerMatch(nullptr),
	fHostMatch(nullptr),
	fHostQuestion(nullptr),
	fHostChanged(std::move(hostChanged)),
	fHostRegistered(false),
	fWatcherFailing(false),
	fAvailable(false),
	fNextSerial(1)
{
}


NotifierCore::~NotifierCore()
{
	// The thread ends first: from here on this thread alone uses the bus.
	fLoop->Stop();
	// Items go while fLoop still exists, since their destructors cancel timers and remove their
	// connections through it.
	fItems.clear();
	sd_bus_slot_unref(fHostQuestion);
	sd_bus_slot_unref(fHostMatch);
	sd_bus_slot_unref(fOwnerMatch);
	sd_bus_flush_close_unref(fBus);
}


bool
NotifierCore::Watch(std::string* error)
{
	std::string ownerMatch
		= std::string(
			  "type='signal',"
			  "sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
			  "member='NameOwnerChanged',arg0='")
		+ kWatcherService + "'";
	// Names no sender, so signals of this interface from any connection arrive; OnHostSignal()
	// compares the sender with fWatcher.
	std::string hostMatch = std::string("type='signal',interface='")
		+ kWatcherInterface + "'";
	// The matches are added before the questions are asked, so that a change between an answer and
	// the start of the thread still arrives as a signal.
	int result = sd_bus_add_match(fBus, &fOwnerMatch, ownerMatch.c_str(),
		OnOwnerChanged, this);
	if (result >= 0) {
		result = sd_bus_add_match(fBus, &fHostMatch, hostMatch.c_str(),
			OnHostSignal, this);
	}
	if (result < 0) {
		if (error != nullptr)
			*error = std::string("the session bus refused a match: ")
				+ strerror(-result);
		return false;
	}

	// In microseconds, so 2000000 is two seconds. It is not reset afterwards, so it also limits
	// the later question in AskForHost().
	sd_bus_set_method_call_timeout(fBus, kStartTimeout);
	sd_bus_error busError = SD_BUS_ERROR_NULL;
	sd_bus_message* reply = nullptr;
	const char* owner = nullptr;
	// A name without an owner gives an error reply here. That is no failure of Watch(): fWatcher
	// stays empty until OnOwnerChanged() reports an owner.
	if (sd_bus_call_method(fBus, "org.freedesktop.DBus",
			"/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
			&busError, &reply, "s", kWatcherService)
			>= 0
		&& sd_bus_message_read(reply, "s", &owner) >= 0 && owner != nullptr)
		fWatcher = owner;
	// owner points into the reply, so it has to be copied into fWatcher before this.
	sd_bus_message_unref(reply);
	sd_bus_error_free(&busError);

	if (!fWatcher.empty()) {
		int registered = 0;
		if (sd_bus_get_property_trivial(fBus, fWatcher.c_str(), kWatcherPath,
				kWatcherInterface, "IsStatusNotifierHostRegistered", &busError,
				'b', &registered)
			>= 0)
			fHostRegistered = registered != 0;
		sd_bus_error_free(&busError);
	}
	// Set directly instead of through Update(), so that hostChanged is not called while Open() is
	// still running.
	fAvailable = !fWatcher.empty() && fHostRegistered;
	return true;
}


void
NotifierCore::AddItem(int32 serial, std::shared_ptr<ItemState> state)
{
	if (fItems.count(serial) != 0)
		return;
	Publish(serial, std::move(state), 1);
}


bool
NotifierCore::Publish(int32 serial, std::shared_ptr<ItemState> state,
	int32 attempt)
{
	// The first name is the serial's; later ones are new to the process.
	int32 name = attempt == 1 ? serial : NextSerial();
	auto item = std::make_unique<NotifierItem>(*this, std::move(state), serial,
		attempt, name);
	std::string error;
	if (!item->Open(&error)) {
		fprintf(stderr, "statusnotifier: cannot publish an item: %s\n",
			error.c_str());
		return false;
	}
	// Without a watcher the item just waits on the bus; WatcherChanged() registers it when one
	// appears.
	if (!fWatcher.empty())
		item->Register(fWatcher);
	fItems[serial] = std::move(item);
	return true;
}


void
NotifierCore::ItemNotListed(int32 serial)
{
	// Called from the item's own connection, which must not end inside
	// its callback.
	fLoop->Post([this, serial] { Republish(serial); });
}


void
NotifierCore::Republish(int32 serial)
{
	// The item may have been removed between the post and this run, hence the lookup by serial.
	auto found = fItems.find(serial);
	if (found == fItems.end())
		return;
	int32 attempt = found->second->Attempt();
	// With a limit of 2, an item at attempt 1 goes on to be published as attempt 2; when that one
	// is not listed either, it stays on the bus and the watcher counts as failing.
	if (attempt >= kPublishAttempts) {
		if (!fWatcherFailing) {
			fprintf(stderr,
				"statusnotifier: the watcher does not list our items; "
				"they show elsewhere until a host registers again\n");
		}
		fWatcherFailing = true;
		Update();
		return;
	}
	// Takes its own reference, as erasing the item drops the one it holds.
	std::shared_ptr<ItemState> state = found->second->State();
	// The old one leaves the bus before the new one comes, so that no host
	// shows the item twice.
	fItems.erase(found);
	Publish(serial, std::move(state), attempt + 1);
}


void
NotifierCore::RemoveItem(int32 serial)
{
	fItems.erase(serial);
}


void
NotifierCore::Tell(int32 serial, bool toolTip)
{
	// Small enough for std::function to hold in place.
	auto tell = [this, serial, toolTip] {
		if (NotifierItem* item = FindItem(serial)) {
			if (toolTip)
				item->ToolTipChanged();
			else
				item->IconChanged();
		}
	};
	// The work finds the item by serial when it runs, so an item removed while the work was queued
	// is simply passed over.
	if (!fLoop->RunIfAsleep(tell))
		fLoop->Post(tell);
}


NotifierItem*
NotifierCore::FindItem(int32 serial)
{
	// The pointer is good only until the item is removed or republished, both of which destroy the
	// object.
	auto found = fItems.find(serial);
	return found == fItems.end() ? nullptr : found->second.get();
}


void
NotifierCore::WatcherChanged(const std::string& owner)
{
	fWatcher = owner;
	fHostRegistered = false;
	fWatcherFailing = false;
	// Drops a question still open, so that a late answer from the previous watcher cannot set
	// fHostRegistered for the new one.
	fHostQuestion = sd_bus_slot_unref(fHostQuestion);
	// A new watcher knows nothing of us yet; without one, nothing lists us.
	for (auto& [serial, item] : fItems)
		item->Register(fWatcher);
	if (!fWatcher.empty())
		AskForHost();
	Update();
}


void
NotifierCore::AskForHost()
{
	fHostQuestion = sd_bus_slot_unref(fHostQuestion);
	sd_bus_call_method_async(fBus, &fHostQuestion, fWatcher.c_str(),
		kWatcherPath, "org.freedesktop.DBus.Properties", "Get", OnHostAnswer,
		this, "ss", kWatcherInterface, "IsStatusNotifierHostRegistered");
}


void
NotifierCore::Update()
{
	bool available = !fWatcher.empty() && fHostRegistered && !fWatcherFailing;
	// The callback runs only when the value flips. If a watcher with a host is replaced by another
	// such watcher, it runs twice: once as the flag falls in WatcherChanged(), once as the new
	// answer raises it.
	if (fAvailable.exchange(available) != available && fHostChanged)
		fHostChanged();
}


void
NotifierCore::BusClosed()
{
	// The session bus has ended: nobody shows our items any more.
	fWatcher.clear();
	fHostRegistered = false;
	fItems.clear();
	Update();
}


int
NotifierCore::OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*)
{
	NotifierCore* core = static_cast<NotifierCore*>(data);
	const char* name = nullptr;
	const char* oldOwner = nullptr;
	const char* newOwner = nullptr;
	if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0
		|| name == nullptr || strcmp(name, kWatcherService) != 0)
		return 0;
	// The new owner is an empty string when the name was given up, which WatcherChanged() takes as
	// no watcher.
	core->WatcherChanged(newOwner != nullptr ? newOwner : "");
	return 0;
}


int
NotifierCore::OnHostSignal(sd_bus_message* message, void* data, sd_bus_error*)
{
	NotifierCore* core = static_cast<NotifierCore*>(data);
	const char* sender = sd_bus_message_get_sender(message);
	// Messages from the bus carry the sender's unique name, which is also what fWatcher holds.
	if (core->fWatcher.empty() || sender == nullptr || core->fWatcher != sender)
		return 0;
	if (sd_bus_message_is_signal(message, kWatcherInterface,
			"StatusNotifierHostRegistered")
		> 0) {
		core->fHostRegistered = true;
		core->fWatcherFailing = false;
		core->Update();
	} else if (sd_bus_message_is_signal(message, kWatcherInterface,
				   "StatusNotifierHostUnregistered")
		> 0) {
		// Another host may still be there: ask.
		core->AskForHost();
	} else if (sd_bus_message_is_signal(message, kWatcherInterface,
				   "StatusNotifierItemRegistered")
		> 0) {
		const char* entry = nullptr;
		if (sd_bus_message_read(message, "s", &entry) > 0 && entry != nullptr) {
			for (auto& [serial, item] : core->fItems)
				item->WatcherListed(entry);
		}
	} else if (sd_bus_message_is_signal(message, kWatcherInterface,
				   "StatusNotifierItemUnregistered")
		> 0) {
		const char* entry = nullptr;
		if (sd_bus_message_read(message, "s", &entry) > 0 && entry != nullptr) {
			// Each item picks out its own entries. A dropped item only starts a timer here, and
			// republishing is posted to the loop, so fItems does not change during this walk.
			for (auto& [serial, item] : core->fItems)
				item->WatcherDropped(entry);
		}
	}
	return 0;
}


int
NotifierCore::OnHostAnswer(sd_bus_message* message, void* data, sd_bus_error*)
{
	NotifierCore* core = static_cast<NotifierCore*>(data);
	core->fHostQuestion = sd_bus_slot_unref(core->fHostQuestion);
	int registered = 0;
	// An error or an unreadable reply counts as no host.
	if (sd_bus_message_is_method_error(message, nullptr) == 0
		&& sd_bus_message_read(message, "v", "b", &registered) >= 0)
		core->fHostRegistered = registered != 0;
	else
		core->fHostRegistered = false;
	core->Update();
	return 0;
}

} // namespace BPrivate
