/*
 * Serves a tray host's dbusmenu calls from a snapshot of the menu that the item's window hands
 * over. GetLayout and AboutToShow for the menu itself are parked in fPending while AskForMenu has
 * the window clicked; the answer is posted to the bus's loop, where MenuArrived stores the
 * snapshot and AnswerPending replies to what is parked. A timeout or a refused click replies from
 * the snapshot already held. Entry ids are positions in that snapshot plus one, 0 being the menu
 * itself, so their meaning can shift when a different menu arrives.
 */
#include "NotifierMenu.h"

#include <cstring>

#include <systemd/sd-bus.h>

#include <Message.h>

#include "BusReply.h"
#include "ItemState.h"
#include "NotifierCore.h"
#include "NotifierItem.h"

namespace BPrivate {

const char* const kMenuPath = "/MenuBar";
const char* const kMenuInterface = "com.canonical.dbusmenu";

namespace {

// How long the host waits for a menu the window does not hand over, and
// how long a chosen entry's message waits for room at its target.
constexpr bigtime_t kMenuTimeout = 2000000;
// bigtime_t counts microseconds: two seconds for the window, one for the target.
constexpr bigtime_t kChoiceTimeout = 1000000;

// dbusmenu marks a mnemonic with "_"; a plain underscore is written twice.
std::string
MenuLabel(const std::string& label)
{
	std::string escaped;
	for (char c : label) {
		// "a_b" goes out as "a__b"; single, the underscore would vanish and make "b" the mnemonic.
		if (c == '_')
			escaped += '_';
		escaped += c;
	}
	return escaped;
}


// Compares only what the host is sent. Messages and targets are left out, so the newer snapshot
// has to be kept even when this returns true. No menu and a menu without entries count as
// different.
bool
SameMenu(const MenuSnapshot* a, const MenuSnapshot* b)
{
	if (a == nullptr || b == nullptr)
		return a == b;
	if (a->items.size() != b->items.size())
		return false;
	for (size_t i = 0; i < a->items.size(); i++) {
		const MenuItemSnapshot& x = a->items[i];
		const MenuItemSnapshot& y = b->items[i];
		if (x.label != y.label || x.separator != y.separator
			|| x.enabled != y.enabled || x.marked != y.marked)
			return false;
	}
	return true;
}


int
AppendString(sd_bus_message* m, const char* key, const char* value)
{
	return sd_bus_message_append(m, "{sv}", key, "s", value);
}


int
AppendBool(sd_bus_message* m, const char* key, bool value)
{
	return sd_bus_message_append(m, "{sv}", key, "b", (int)value);
}


// The properties of entry id (0 is the menu itself).
int
AppendEntryProperties(sd_bus_message* m, const MenuSnapshot* menu, int32 id)
{
	return AppendContainer(m, 'a', "{sv}", [&] {
		// Returns before menu is looked at, which may be null for id 0. For other ids the caller
		// has checked the range: id 3 reads items[2].
		if (id == 0)
			return AppendString(m, "children-display", "submenu");
		const MenuItemSnapshot& item = menu->items[id - 1];
		int r;
		if (item.separator) {
			r = AppendString(m, "type", "separator");
		} else {
			r = AppendString(m, "label", MenuLabel(item.label).c_str());
			if (r >= 0)
				r = AppendBool(m, "enabled", item.enabled);
			if (r >= 0 && item.marked) {
				r = AppendString(m, "toggle-type", "checkmark");
				if (r >= 0)
					r = sd_bus_message_append(m, "{sv}", "toggle-state", "i",
						1);
			}
		}
		if (r >= 0)
			r = AppendBool(m, "visible", true);
		return r;
	});
}


// One (ia{sv}av) node: the entry and, for the menu itself, its entries.
int
AppendNode(sd_bus_message* m, const MenuSnapshot* menu, int32 id, bool children)
{
	// Goes two levels deep at most: the menu calls this again for its entries with children false.
	// The child array is written even when empty, since the signature demands it.
	return AppendContainer(m, 'r', "ia{sv}av", [&] {
		int r = sd_bus_message_append(m, "i", id);
		if (r >= 0)
			r = AppendEntryProperties(m, menu, id);
		if (r < 0)
			return r;
		return AppendContainer(m, 'a', "v", [&] {
			int each = 0;
			if (!children || id != 0 || menu == nullptr)
				return each;
			for (int32 i = 1; each >= 0 && i <= (int32)menu->items.size();
				 i++) {
				// The children are an array of variants, so each node is wrapped in one of its
				// own.
				each = AppendContainer(m, 'v', "(ia{sv}av)",
					[&] { return AppendNode(m, menu, i, false); });
			}
			return each;
		});
	});
}


const BusProperty<NotifierMenu> kMenuProperties[] = {
	{ "Version",
		[](sd_bus_message* m, const NotifierMenu&) {
			return sd_bus_message_append(m, "u", 3);
		} },
	{ "TextDirection", nullptr, "ltr" },
	{ "Status", nullptr, "normal" },
	{ "IconThemePath",
		[](sd_bus_message* m, const NotifierMenu&) {
			return sd_bus_message_append(m, "as", 0);
		} },
};


// sd-bus keeps pointing to this table while the object is registered, hence its static lifetime.
const sd_bus_vtable kMenuTable[] = { SD_BUS_VTABLE_START(0),
	SD_BUS_PROPERTY("Version", "u", NotifierMenu::GetMenuProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("TextDirection", "s", NotifierMenu::GetMenuProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("Status", "s", NotifierMenu::GetMenuProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("IconThemePath", "as", NotifierMenu::GetMenuProperty, 0,
		SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", NotifierMenu::OnGetLayout,
		SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})",
		NotifierMenu::OnGetGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_METHOD("Event", "isvu", "", NotifierMenu::OnEvent,
		SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", NotifierMenu::OnEventGroup,
		SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_METHOD("AboutToShow", "i", "b", NotifierMenu::OnAboutToShow,
		SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai",
		NotifierMenu::OnAboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
	SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
	SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
	SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0), SD_BUS_VTABLE_END };

} // namespace


NotifierMenu::NotifierMenu(NotifierCore& core, std::shared_ptr<ItemState> state,
	int32 serial, std::function<bool(MenuAnswer answer)> click) :
	fCore(core),
	fState(std::move(state)),
	fSerial(serial),
	fClick(std::move(click)),
	fBus(nullptr),
	fObject(nullptr),
	fRevision(1),
	fMenuRequest(0),
	fLastRequest(0),
	fMenuTimer(0)
{
}


NotifierMenu::~NotifierMenu()
{
	Close();
}


int
NotifierMenu::Open(sd_bus* bus)
{
	fBus = bus;
	// The callbacks get this as their data, so the slot must be released before the menu is
	// destroyed; Close does that.
	return sd_bus_add_object_vtable(bus, &fObject, kMenuPath, kMenuInterface,
		kMenuTable, this);
}


void
NotifierMenu::Close()
{
	// An answer still on its way finds no request to answer.
	fMenuRequest = 0;
	if (fMenuTimer != 0) {
		// The timer's function holds a bare this and must not run once the menu is gone.
		fCore.Loop().Cancel(fMenuTimer);
		fMenuTimer = 0;
	}
	for (PendingCall& pending : fPending) {
		sd_bus_reply_method_errorf(pending.call, SD_BUS_ERROR_FAILED,
			"the item has gone");
		sd_bus_message_unref(pending.call);
	}
	fPending.clear();
	// The unref returns null, and the list is empty by now, so the destructor may call Close again
	// after an explicit one.
	fObject = sd_bus_slot_unref(fObject);
}


int
NotifierMenu::GetMenuProperty(sd_bus*, const char*, const char*,
	const char* property, sd_bus_message* reply, void* data, sd_bus_error*)
{
	return AppendProperty<NotifierMenu>(kMenuProperties, property, reply,
		*static_cast<NotifierMenu*>(data));
}


void
NotifierMenu::AskForMenu()
{
	// One click serves all who wait: a second GetLayout during a request is only parked, and both
	// get the same menu.
	if (fMenuRequest != 0)
		return;
	// The answer may come after the item or even the core has gone, so it carries a weak pointer
	// and the serial instead of this.
	std::weak_ptr<NotifierCore> weakCore = fCore.weak_from_this();
	int32 serial = fSerial;
	int64 request = ++fLastRequest;
	// Set before the click goes out, so before any answer can come.
	fMenuRequest = request;
	// In the window's thread; the answer goes back to the bus's, where a
	// request that timed out or an item that went takes it no more.
	MenuAnswer answer = [weakCore, serial, request](
							std::unique_ptr<MenuSnapshot> menu) {
		std::shared_ptr<NotifierCore> core = weakCore.lock();
		if (!core)
			return;
		// A lambda holding the unique_ptr itself could only be moved; behind a shared_ptr it can
		// be copied.
		auto shared = std::make_shared<std::unique_ptr<MenuSnapshot>>(
			std::move(menu));
		NotifierCore* raw = core.get();
		core->Loop().Post([raw, serial, request, shared] {
			if (NotifierItem* item = raw->FindItem(serial))
				item->Menu().MenuArrived(request, std::move(*shared));
		});
	};
	if (!fClick(std::move(answer))) {
		// The window is gone or stuck: answer with what is known.
		fMenuRequest = 0;
		AnswerPending(false);
		return;
	}
	fMenuTimer = fCore.Loop().After(kMenuTimeout, [this] { MenuTimedOut(); });
}


void
NotifierMenu::MenuTimedOut()
{
	fMenuTimer = 0;
	// Makes a late answer worthless: if request 5 times out and 6 is asked for, the menu for 5 no
	// longer matches and is dropped.
	fMenuRequest = 0;
	AnswerPending(false);
}


void
NotifierMenu::MenuArrived(int64 request, std::unique_ptr<MenuSnapshot> menu)
{
	if (request == 0 || request != fMenuRequest)
		return;
	fMenuRequest = 0;
	if (fMenuTimer != 0) {
		fCore.Loop().Cancel(fMenuTimer);
		fMenuTimer = 0;
	}
	// A null menu after a real one is a change too: the held menu is dropped and the host is sent
	// an empty layout.
	bool changed = !SameMenu(fMenu.get(), menu.get());
	if (changed) {
		fMenu = std::move(menu);
		fRevision++;
	} else if (menu) {
		// The same entries; their messages and targets as they are now.
		fMenu = std::move(menu);
	}
	// After the revision was raised, so that the layouts sent here carry the new number.
	AnswerPending(changed);
	bool gone;
	{
		// The window's thread sets gone when it hides the item, hence the lock.
		std::lock_guard<std::mutex> lock(fState->lock);
		gone = fState->gone;
	}
	// Only for a real change: each GetLayout opens the window's menu anew, and a host that reads
	// the layout again on every signal would otherwise never come to rest. The 0 names the whole
	// menu as changed.
	if (changed && !gone) {
		sd_bus_emit_signal(fBus, kMenuPath, kMenuInterface, "LayoutUpdated",
			"ui", fRevision, 0);
	}
}


void
NotifierMenu::AnswerPending(bool changed)
{
	std::vector<PendingCall> pending;
	// Emptied before the first reply, so the loop runs over a list that nothing else can touch.
	pending.swap(fPending);
	for (PendingCall& each : pending) {
		if (each.layout)
			ReplyLayout(each.call, each.parent);
		else
			sd_bus_reply_method_return(each.call, "b", (int)changed);
		sd_bus_message_unref(each.call);
	}
}


int
NotifierMenu::ReplyLayout(sd_bus_message* call, int32 parent)
{
	int32 count = fMenu ? (int32)fMenu->items.size() : 0;
	// AppendEntryProperties indexes without a check, so the range is enforced here: with three
	// entries 0 to 3 pass and 4 is refused. Without a menu only 0 passes and gives a node with no
	// children.
	if (parent < 0 || parent > count) {
		return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS,
			"no menu entry %d", parent);
	}
	return SendReply(call, [&](sd_bus_message* reply) {
		int r = sd_bus_message_append(reply, "u", fRevision);
		if (r >= 0)
			r = AppendNode(reply, fMenu.get(), parent, true);
		return r;
	});
}


int
NotifierMenu::OnGetLayout(sd_bus_message* call, void* data, sd_bus_error*)
{
	NotifierMenu* menu = static_cast<NotifierMenu*>(data);
	int32_t parent = 0;
	int32_t depth = -1;
	int r = sd_bus_message_read(call, "ii", &parent, &depth);
	if (r < 0)
		return r;
	// Answered once the window has handed over the menu it opens now.
	menu->fPending.push_back({ sd_bus_message_ref(call), true, parent });
	// Parked first, because a refused click makes AskForMenu answer the list before it returns.
	menu->AskForMenu();
	// Handled, though no reply has gone out yet; the reference taken above keeps the call alive
	// until AnswerPending replies and drops it.
	return 1;
}


int
NotifierMenu::OnAboutToShow(sd_bus_message* call, void* data, sd_bus_error*)
{
	NotifierMenu* menu = static_cast<NotifierMenu*>(data);
	int32_t id = 0;
	int r = sd_bus_message_read(call, "i", &id);
	if (r < 0)
		return r;
	// Entries have no submenus here, so there is nothing to refresh and no need to wait for the
	// window.
	if (id != 0)
		return sd_bus_reply_method_return(call, "b", 0);
	menu->fPending.push_back({ sd_bus_message_ref(call), false, 0 });
	menu->AskForMenu();
	return 1;
}


int
NotifierMenu::OnAboutToShowGroup(sd_bus_message* call, void* data,
	sd_bus_error*)
{
	// Nothing to wait for: whatever changes comes as LayoutUpdated.
	static_cast<NotifierMenu*>(data)->AskForMenu();
	// The zeros are the lengths of two empty arrays: no updates needed, no unknown ids.
	return sd_bus_reply_method_return(call, "aiai", 0, 0);
}


int
NotifierMenu::OnGetGroupProperties(sd_bus_message* call, void* data,
	sd_bus_error*)
{
	// Answers at once from the snapshot held, without asking the window.
	NotifierMenu* menu = static_cast<NotifierMenu*>(data);
	int32 count = menu->fMenu ? (int32)menu->fMenu->items.size() : 0;
	const void* ids = nullptr;
	size_t size = 0;
	int r = sd_bus_message_read_array(call, 'i', &ids, &size);
	if (r < 0)
		return r;
	// The size is in bytes, so 12 of them are three ids. They are copied because the array belongs
	// to the message and an empty list is filled in below.
	std::vector<int32_t> wanted((const int32_t*)ids,
		(const int32_t*)ids + size / sizeof(int32_t));
	// No ids means all: with two entries, 0, 1 and 2.
	if (wanted.empty()) {
		for (int32 i = 0; i <= count; i++)
			wanted.push_back(i);
	}

	const MenuSnapshot* snapshot = menu->fMenu.get();
	return SendReply(call, [&](sd_bus_message* reply) {
		return AppendContainer(reply, 'a', "(ia{sv})", [&] {
			int each = 0;
			for (int32_t id : wanted) {
				if (each < 0)
					break;
				// Unknown ids are left out of the reply; they do not fail the call.
				if (id < 0 || id > count)
					continue;
				each = AppendContainer(reply, 'r', "ia{sv}", [&] {
					int written = sd_bus_message_append(reply, "i", id);
					if (written < 0)
						return written;
					return AppendEntryProperties(reply, snapshot, id);
				});
			}
			return each;
		});
	});
}


bool
NotifierMenu::ChooseEntry(int32 id)
{
	// The menu itself, id 0, cannot be chosen. Id 2 delivers the entry at index 1.
	if (!fMenu || id < 1 || id > (int32)fMenu->items.size())
		return false;
	DeliverMenuChoice(*fMenu, id - 1, kChoiceTimeout);
	return true;
}


int
NotifierMenu::OnEvent(sd_bus_message* call, void* data, sd_bus_error*)
{
	NotifierMenu* menu = static_cast<NotifierMenu*>(data);
	int32_t id = 0;
	const char* event = nullptr;
	int r = sd_bus_message_read(call, "is", &id, &event);
	if (r < 0)
		return r;
	// Other events, and clicks on ids that are not there, get the same empty reply.
	if (event != nullptr && strcmp(event, "clicked") == 0)
		menu->ChooseEntry(id);
	return sd_bus_reply_method_return(call, "");
}


int
NotifierMenu::OnEventGroup(sd_bus_message* call, void* data, sd_bus_error*)
{
	NotifierMenu* menu = static_cast<NotifierMenu*>(data);
	std::vector<int32_t> unknown;
	int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
	if (r < 0)
		return r;
	// Gives 0 at the end of the array and a negative value on an error, which is told apart after
	// the loop.
	while ((r = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
		int32_t id = 0;
		const char* event = nullptr;
		r = sd_bus_message_read(call, "is", &id, &event);
		// The struct cannot be left while members are unread, so the event's data and timestamp
		// are skipped.
		if (r >= 0)
			r = sd_bus_message_skip(call, "vu");
		if (r < 0)
			return r;
		sd_bus_message_exit_container(call);
		int32 count = menu->fMenu ? (int32)menu->fMenu->items.size() : 0;
		if (id < 0 || id > count)
			unknown.push_back(id);
		else if (event != nullptr && strcmp(event, "clicked") == 0)
			menu->ChooseEntry(id);
	}
	if (r < 0)
		return r;
	sd_bus_message_exit_container(call);

	// With three entries, clicks on 1 and 9 deliver the first and return 9 as unknown.
	return SendReply(call, [&](sd_bus_message* reply) {
		return sd_bus_message_append_array(reply, 'i', unknown.data(),
			unknown.size() * sizeof(int32_t));
	});
}

} // namespace BPrivate
