#include "NotifierItem.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <systemd/sd-bus.h>

#include <InputDefs.h>
#include <Message.h>

#include "BusReply.h"
#include "Display.h"
#include "ItemState.h"
#include "LooperPost.h"
#include "MenuPrivate.h"
#include "NotifierCore.h"
#include "NotifierMenu.h"

namespace BPrivate {

const char* const kItemPath = "/StatusNotifierItem";
const char* const kItemInterface = "org.kde.StatusNotifierItem";

namespace {

// How long a click waits for room in the window's queue.
constexpr bigtime_t kClickTimeout = 200000;
// How long a watcher has to list an item it was told of before it is
// asked again and, failing that, told of it again under a new name.
constexpr bigtime_t kListingTimeout = 3000000;


int
AppendPixmaps(sd_bus_message* m, std::span<const ItemPixmap> pixmaps)
{
	return AppendContainer(m, 'a', "(iiay)", [&] {
		int r = 0;
		for (const ItemPixmap& pixmap : pixmaps) {
			if (r < 0)
				break;
			if (pixmap.Side() == 0)
				continue;
			r = AppendContainer(m, 'r', "iiay", [&] {
				int side = sd_bus_message_append(m, "ii", pixmap.Side(),
					pixmap.Side());
				if (side < 0)
					return side;
				return sd_bus_message_append_array(m, 'y',
					pixmap.Bytes().data(), pixmap.Bytes().size());
			});
		}
		return r;
	});
}


int
AppendTitle(sd_bus_message* m, const ItemState& state)
{
	return sd_bus_message_append(m, "s", state.title.c_str());
}


int
AppendNoPixmaps(sd_bus_message* m, const ItemState&)
{
	return AppendPixmaps(m, {});
}


int
AppendToolTip(sd_bus_message* m, const ItemState& state)
{
	return AppendContainer(m, 'r', "sa(iiay)ss", [&] {
		int r = sd_bus_message_append(m, "s", "");
		if (r >= 0)
			r = AppendPixmaps(m, {});
		if (r >= 0) {
			r = sd_bus_message_append(m, "ss", state.title.c_str(),
				state.toolTip.c_str());
		}
		return r;
	});
}


// Read with the state locked. The names of overlay and attention are
// empty: pixels only.
const BusProperty<ItemState> kItemProperties[] = {
	{ "Category", nullptr, "Hardware" },
	{ "Id", AppendTitle },
	{ "Title", AppendTitle },
	{ "Status", nullptr, "Active" },
	{ "WindowId",
		[](sd_bus_message* m, const ItemState&) {
			return sd_bus_message_append(m, "i", 0);
		} },
	// A host that looks the icon up by name at its own size finds it exact
	// in the item's own theme; the pixmaps serve the others.
	{ "IconName",
		[](sd_bus_message* m, const ItemState& state) {
			return sd_bus_message_append(m, "s", state.iconName.c_str());
		} },
	{ "IconThemePath",
		[](sd_bus_message* m, const ItemState& state) {
			return sd_bus_message_append(m, "s", state.iconThemePath.c_str());
		} },
	{ "IconPixmap",
		[](sd_bus_message* m, const ItemState& state) {
			return AppendPixmaps(m, state.icons);
		} },
	{ "OverlayIconName", nullptr, "" },
	{ "OverlayIconPixmap", AppendNoPixmaps },
	{ "AttentionIconName", nullptr, "" },
	{ "AttentionIconPixmap", AppendNoPixmaps },
	{ "AttentionMovieName", nullptr, "" },
	{ "ToolTip", AppendToolTip },
	{ "ItemIsMenu",
		[](sd_bus_message* m, const ItemState&) {
			return sd_bus_message_append(m, "b", 0);
		} },
	{ "Menu",
		[](sd_bus_message* m, const ItemState&) {
			return sd_bus_message_append(m, "o", kMenuPath);
		} },
};


const sd_bus_vtable kItemTable[] = { SD_BUS_VTABLE_START(0),
	SD_BUS_PROPERTY("Category", "s", NotifierItem::GetProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("Id", "s", NotifierItem::GetProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("Title", "s", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("Status", "s", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("WindowId", "i", NotifierItem::GetProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("IconName", "s", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("IconThemePath", "s", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("IconPixmap", "a(iiay)", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("OverlayIconName", "s", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", NotifierItem::GetProperty,
		0, 0),
	SD_BUS_PROPERTY("AttentionIconName", "s", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", NotifierItem::GetProperty,
		0, 0),
	SD_BUS_PROPERTY("AttentionMovieName", "s", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", NotifierItem::GetProperty, 0, 0),
	SD_BUS_PROPERTY("ItemIsMenu", "b", NotifierItem::GetProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("Menu", "o", NotifierItem::GetProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_METHOD("ContextMenu", "ii", "", NotifierItem::OnContextMenu,
		SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_METHOD("Activate", "ii", "", NotifierItem::OnActivate,
		SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_METHOD("SecondaryActivate", "ii", "",
		NotifierItem::OnSecondaryActivate, SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_METHOD("Scroll", "is", "", NotifierItem::OnScroll,
		SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_SIGNAL("NewTitle", "", 0), SD_BUS_SIGNAL("NewIcon", "", 0),
	SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
	SD_BUS_SIGNAL("NewOverlayIcon", "", 0), SD_BUS_SIGNAL("NewToolTip", "", 0),
	SD_BUS_SIGNAL("NewStatus", "s", 0), SD_BUS_VTABLE_END };


} // namespace


NotifierItem::NotifierItem(NotifierCore& core, std::shared_ptr<ItemState> state,
	int32 serial, int32 attempt, int32 name) :
	fCore(core),
	fState(std::move(state)),
	fSerial(serial),
	fAttempt(attempt),
	fNameNumber(name),
	fBus(nullptr),
	fItemObject(nullptr),
	fRegistration(nullptr),
	fListQuestion(nullptr),
	fAccepted(false),
	fListed(false),
	fListTimer(0),
	fMenu(core, fState, serial, [this](MenuAnswer answer) {
		return Click(B_SECONDARY_MOUSE_BUTTON, 0, 0, std::move(answer));
	})
{
}


NotifierItem::~NotifierItem()
{
	// The menu answers the calls it holds while the connection is there.
	fMenu.Close();
	if (fListTimer != 0)
		fCore.Loop().Cancel(fListTimer);
	SetListed(false);
	if (fBus != nullptr) {
		fCore.Loop().Remove(fBus);
		sd_bus_slot_unref(fListQuestion);
		sd_bus_slot_unref(fRegistration);
		sd_bus_slot_unref(fItemObject);
		// The name goes with the connection: that is how hosts learn that
		// the item has gone.
		sd_bus_flush_close_unref(fBus);
	}
}


bool
NotifierItem::Open(std::string* error)
{
	int r = sd_bus_open_user(&fBus);
	if (r < 0) {
		fBus = nullptr;
		*error = std::string("cannot connect to the session bus: ")
			+ strerror(-r);
		return false;
	}
	fName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"
		+ std::to_string(fNameNumber);
	r = sd_bus_add_object_vtable(fBus, &fItemObject, kItemPath, kItemInterface,
		kItemTable, this);
	if (r >= 0)
		r = fMenu.Open(fBus);
	if (r >= 0)
		r = sd_bus_request_name(fBus, fName.c_str(), 0);
	if (r < 0) {
		*error = fName + ": " + strerror(-r);
		return false;
	}
	fCore.Loop().Add(fBus, [] {});
	return true;
}


void
NotifierItem::Register(const std::string& watcher)
{
	fWatcher = watcher;
	fAccepted = false;
	SetListed(false);
	fListQuestion = sd_bus_slot_unref(fListQuestion);
	fRegistration = sd_bus_slot_unref(fRegistration);
	if (fListTimer != 0) {
		fCore.Loop().Cancel(fListTimer);
		fListTimer = 0;
	}
	if (watcher.empty())
		return;
	sd_bus_call_method_async(fBus, &fRegistration, watcher.c_str(),
		kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
		OnRegistered, this, "s", fName.c_str());
	WaitForListing();
}


bool
NotifierItem::Gone() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->gone;
}


bool
NotifierItem::Names(const std::string& entry) const
{
	// Watchers list the name they were given or the connection's unique
	// name, either alone or followed by the object's path.
	const char* unique = nullptr;
	sd_bus_get_unique_name(fBus, &unique);
	for (const char* each : { fName.c_str(), unique }) {
		if (each == nullptr)
			continue;
		size_t length = strlen(each);
		if (entry.compare(0, length, each) == 0
			&& (entry.size() == length || entry[length] == '/'))
			return true;
	}
	return false;
}


void
NotifierItem::SetListed(bool listed)
{
	fListed = listed;
	std::lock_guard<std::mutex> lock(fState->lock);
	if (!fState->gone || !listed)
		fState->listed = listed;
}


void
NotifierItem::WaitForListing()
{
	if (fListTimer != 0)
		fCore.Loop().Cancel(fListTimer);
	fListTimer = fCore.Loop().After(kListingTimeout, [this] {
		fListTimer = 0;
		if (!fListed)
			AskWhetherListed();
	});
}


void
NotifierItem::WatcherListed(const std::string& entry)
{
	if (!Names(entry))
		return;
	if (fListTimer != 0) {
		fCore.Loop().Cancel(fListTimer);
		fListTimer = 0;
	}
	SetListed(true);
}


void
NotifierItem::WatcherDropped(const std::string& entry)
{
	if (!Names(entry) || fWatcher.empty())
		return;
	// The item is still here, so the host has lost it: give the watcher
	// its time to list it again, then publish it anew.
	SetListed(false);
	WaitForListing();
}


void
NotifierItem::AskWhetherListed()
{
	fListQuestion = sd_bus_slot_unref(fListQuestion);
	if (fWatcher.empty())
		return;
	sd_bus_call_method_async(fBus, &fListQuestion, fWatcher.c_str(),
		kWatcherPath, "org.freedesktop.DBus.Properties", "Get", OnListAnswer,
		this, "ss", kWatcherInterface, "RegisteredStatusNotifierItems");
}


int
NotifierItem::OnRegistered(sd_bus_message* reply, void* data, sd_bus_error*)
{
	NotifierItem* item = static_cast<NotifierItem*>(data);
	item->fRegistration = sd_bus_slot_unref(item->fRegistration);
	item->fAccepted = sd_bus_message_is_method_error(reply, nullptr) == 0;
	// Most watchers list an item as they accept it: ask at once, so that
	// the usual case takes no waiting.
	if (!item->fListed)
		item->AskWhetherListed();
	return 0;
}


int
NotifierItem::OnListAnswer(sd_bus_message* reply, void* data, sd_bus_error*)
{
	NotifierItem* item = static_cast<NotifierItem*>(data);
	item->fListQuestion = sd_bus_slot_unref(item->fListQuestion);
	if (item->fListed)
		return 0;
	bool known = false;
	bool listed = false;
	if (sd_bus_message_is_method_error(reply, nullptr) == 0
		&& sd_bus_message_enter_container(reply, 'v', "as") > 0
		&& sd_bus_message_enter_container(reply, 'a', "s") > 0) {
		known = true;
		const char* entry = nullptr;
		while (sd_bus_message_read(reply, "s", &entry) > 0) {
			if (entry != nullptr && item->Names(entry))
				listed = true;
		}
	}
	// A watcher that keeps no list to read has only its word to go by.
	if (listed || (!known && item->fAccepted)) {
		item->WatcherListed(item->fName);
		return 0;
	}
	if (item->fListTimer == 0) {
		// Its time is up and the watcher still does not list it.
		item->fCore.ItemNotListed(item->fSerial);
	}
	return 0;
}


void
NotifierItem::IconChanged()
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->iconPending = false;
		if (fState->gone)
			return;
	}
	sd_bus_emit_signal(fBus, kItemPath, kItemInterface, "NewIcon", "");
}


void
NotifierItem::TitleChanged()
{
	if (Gone())
		return;
	sd_bus_emit_signal(fBus, kItemPath, kItemInterface, "NewTitle", "");
	sd_bus_emit_signal(fBus, kItemPath, kItemInterface, "NewToolTip", "");
}


void
NotifierItem::ToolTipChanged()
{
	sd_bus_emit_signal(fBus, kItemPath, kItemInterface, "NewToolTip", "");
}


int
NotifierItem::GetProperty(sd_bus*, const char*, const char*,
	const char* property, sd_bus_message* reply, void* data, sd_bus_error*)
{
	ItemState& state = *static_cast<NotifierItem*>(data)->fState;
	std::lock_guard<std::mutex> lock(state.lock);
	return AppendProperty<ItemState>(kItemProperties, property, reply, state);
}


bool
NotifierItem::Click(uint32 buttons, int32 x, int32 y, MenuAnswer answer)
{
	BMessenger events;
	BPoint where;
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		events = fState->events;
		where = fState->center;
		// Hosts that know where the pointer is say so; the item's middle
		// is then there, and a menu of the platform's opens beside it.
		if (x != 0 || y != 0)
			fState->screenOrigin = BPoint(x, y) - fState->halfSize;
	}
	BMessage down(B_MOUSE_DOWN);
	down.AddInt64("when", system_time());
	down.AddPoint("where", where);
	down.AddInt32("buttons", (int32)buttons);
	down.AddInt32("modifiers", 0);
	down.AddInt32("clicks", 1);
	if (answer) {
		// Dispatched in the window's thread, in turn with its messages,
		// with the menu it opens captured instead of shown.
		auto click = std::make_shared<BMessage>(down);
		status_t posted = LooperPost::Post(
			events,
			[events, click, answer = std::move(answer)] {
				answer(DispatchCapturingMenu(events, click.get()));
			},
			kClickTimeout);
		if (posted != B_OK)
			return false;
	} else if (events.SendMessage(&down, nullptr, kClickTimeout) != B_OK)
		return false;
	BMessage up(B_MOUSE_UP);
	up.AddInt64("when", system_time());
	up.AddPoint("where", where);
	up.AddInt32("buttons", 0);
	up.AddInt32("modifiers", 0);
	events.SendMessage(&up, nullptr, kClickTimeout);
	return true;
}


int
NotifierItem::OnActivate(sd_bus_message* call, void* data, sd_bus_error*)
{
	int32_t x = 0, y = 0;
	sd_bus_message_read(call, "ii", &x, &y);
	static_cast<NotifierItem*>(data)->Click(B_PRIMARY_MOUSE_BUTTON, x, y);
	return sd_bus_reply_method_return(call, "");
}


int
NotifierItem::OnSecondaryActivate(sd_bus_message* call, void* data,
	sd_bus_error*)
{
	int32_t x = 0, y = 0;
	sd_bus_message_read(call, "ii", &x, &y);
	static_cast<NotifierItem*>(data)->Click(B_TERTIARY_MOUSE_BUTTON, x, y);
	return sd_bus_reply_method_return(call, "");
}


int
NotifierItem::OnContextMenu(sd_bus_message* call, void* data, sd_bus_error*)
{
	int32_t x = 0, y = 0;
	sd_bus_message_read(call, "ii", &x, &y);
	// The platform's own menu, for hosts that do not draw ours; it needs
	// a screen to open on.
	if (!Display::Default().IsHeadless()) {
		static_cast<NotifierItem*>(data)->Click(B_SECONDARY_MOUSE_BUTTON, x, y);
	}
	return sd_bus_reply_method_return(call, "");
}


int
NotifierItem::OnScroll(sd_bus_message* call, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(call, "");
}

} // namespace BPrivate
