#include "TrayWindow.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <exception>

#include <InterfaceDefs.h>
#include <Message.h>
#include <MessageRunner.h>
#include <View.h>

#include "CodeOwner.h"
#include "ItemCheck.h"
#include "ItemStore.h"
#include "MessagePrivate.h"
#include "StatusNotifierTray.h"
#include "SurfacePixels.h"
#include "TerminalPreview.h"

enum {
	kMsgSaveItems = 'tSav',
	kMsgRemoveItem = 'tRem',
	kMsgHostChanged = 'tHst',
	kMsgRetrySave = 'tRty',
};

// Items sit this far apart in the window's pixels.
static const float kItemSpacing = 2;
// The window never changes size: items may follow their parent's size (the
// meter follows all sides), and a window that grew to fit them would make
// them grow in turn. Only the part they cover is ever shown.
static const BRect kTrayFrame(0, 0, 1023, 63);
// How long after a change the items are saved, so that a drag through the
// preferences' colours is one write, not hundreds.
static const bigtime_t kSaveDelay = 1000000;
// A failed save is tried again after this, then twice as long each time,
// up to the longest.
static const bigtime_t kFirstRetry = 1000000;
static const bigtime_t kLongestRetry = 60000000;


static int64
real_time()
{
	struct timeval now;
	gettimeofday(&now, NULL);
	return (int64)now.tv_sec * 1000000 + now.tv_usec;
}


TrayWindow::TrayWindow(ItemStore* store, TrayBackend backend) :
	BWindow(kTrayFrame, "Deskbar", B_BORDERED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_AVOID_FOCUS),
	fStore(store),
	fExtent(0, 0, 15, 15),
	fNextID(1),
	fSaveRunner(NULL),
	fRetryRunner(NULL),
	fRetryDelay(kFirstRetry),
	fRestoring(true),
	fQuitAllowed(false),
	fBackend(backend),
	fPlacement(Placement::None)
{
	bool wantsNotifier = backend == TrayBackend::Auto
		|| backend == TrayBackend::StatusNotifier;
	// Without a session bus the bus library is never even loaded.
	if (wantsNotifier
		&& (backend == TrayBackend::StatusNotifier
			|| BPrivate::StatusNotifierTray::SessionBusNamed())) {
		BMessenger self(this);
		std::string error;
		fNotifier = BPrivate::StatusNotifierTray::Open(
			[self] { self.SendMessage(kMsgHostChanged); }, &error);
		if (fNotifier == nullptr && backend == TrayBackend::StatusNotifier) {
			fprintf(stderr, "deskbar: no status notifier items: %s\n",
				error.c_str());
		}
	}
	fPlacement = _ChoosePlacement();

	if (BPrivate::Display::Default().IsHeadless() && isatty(STDOUT_FILENO))
		fPreview = std::make_unique<TerminalPreview>(STDOUT_FILENO);
	SetDrawnArea(fExtent);
}


TrayWindow::~TrayWindow()
{
	delete fSaveRunner;
	delete fRetryRunner;
}


// The window has no surface of its own: its items are shown one by one.
std::unique_ptr<BPrivate::Surface>
TrayWindow::MakeSurface(const BMessenger&)
{
	return nullptr;
}


void
TrayWindow::PresentBacking(BRect dirty)
{
	for (Item& item : fItems) {
		if (item.surface == nullptr)
			continue;
		BRect area = dirty & item.frame;
		if (area.IsValid())
			item.surface->Present(BackingPixels(), area);
	}
	if (fPreview != nullptr && (dirty & fExtent).IsValid())
		fPreview->Show(*Backing(), fExtent, BackingPixels().scale);
}


BPoint
TrayWindow::WindowToScreen(BPoint point) const
{
	const Item* item = _ItemAt(point);
	if (item == NULL || item->surface == nullptr)
		return point;
	// A large tray slot may show the item magnified.
	float magnification = item->surface->Magnification();
	BPoint local = point - item->frame.LeftTop();
	return item->surface->ScreenOrigin()
		+ BPoint(local.x * magnification, local.y * magnification);
}


BPoint
TrayWindow::ScreenToWindow(BPoint point) const
{
	for (const Item& item : fItems) {
		if (item.surface == nullptr)
			continue;
		BPoint local = point - item.surface->ScreenOrigin();
		int32 magnification = item.surface->Magnification();
		if (magnification > 1) {
			local.x = floor(local.x / magnification);
			local.y = floor(local.y / magnification);
		}
		BRect size = item.frame.OffsetToCopy(0, 0);
		if (size.Contains(local))
			return local + item.frame.LeftTop();
	}
	return BPoint(-1, -1);
}


void
TrayWindow::_ShowItem(Item& item)
{
	if (fPlacement == Placement::None)
		return;
	BPrivate::SurfaceOptions options;
	options.kind = BPrivate::SurfaceKind::TrayIcon;
	options.frame = item.frame.OffsetToCopy(0, 0);
	options.title = item.view->Name();
	options.className = "deskbar";
	options.background = BPrivate::SurfaceColorOf(
		ui_color(B_PANEL_BACKGROUND_COLOR));
	options.contentOffset = BPoint(-item.frame.left, -item.frame.top);
	options.dockable = fBackend != TrayBackend::Window;
	options.toolTips = ToolTips();
	if (fPlacement == Placement::Notifier)
		item.surface = fNotifier->CreateItem(options, BMessenger(this));
	else {
		item.surface = BPrivate::Display::Default().CreateSurface(options,
			BMessenger(this));
	}
	if (item.surface != nullptr) {
		item.surface->Show();
		item.surface->Present(BackingPixels(), item.frame);
	}
}


TrayWindow::Placement
TrayWindow::_ChoosePlacement() const
{
	if (fNotifier != nullptr && fNotifier->HostAvailable())
		return Placement::Notifier;
	switch (fBackend) {
		case TrayBackend::StatusNotifier:
		case TrayBackend::None:
			return Placement::None;
		default:
			return BPrivate::Display::Default().IsHeadless()
				? Placement::None
				: Placement::Display;
	}
}


void
TrayWindow::_PlacementMayHaveChanged()
{
	Placement placement = _ChoosePlacement();
	if (placement == fPlacement)
		return;
	// Each item leaves its old place before it shows in the new one, so
	// that no panel shows it twice; the views stay as they are.
	for (Item& item : fItems)
		item.surface.reset();
	fPlacement = placement;
	for (Item& item : fItems)
		_ShowItem(item);
	_PublishNames();
}


std::vector<std::string>
TrayWindow::ItemPlacements() const
{
	std::vector<std::string> placements;
	for (const Item& item : fItems) {
		std::string placement = "none";
		// A status notifier item says "sni" only once a watcher lists it.
		if (item.surface != nullptr) {
			placement = item.surface->Placement();
			if (placement.empty())
				placement = fBackend == TrayBackend::Window ? "window"
															: "xembed";
		}
		placements.push_back(placement);
	}
	return placements;
}


const TrayWindow::Item*
TrayWindow::_ItemAt(BPoint point) const
{
	for (const Item& item : fItems) {
		if (item.frame.Contains(point))
			return &item;
	}
	return NULL;
}


status_t
TrayWindow::AddItem(BView* view, const StoredItem& entry, bool save, int32* id)
{
	std::string name = view->Name();
	if (HasItem(name)) {
		delete view;
		return B_NAME_IN_USE;
	}

	// An item added again takes the place of the entry kept for it.
	for (auto kept = fDormant.begin(); kept != fDormant.end(); kept++) {
		if (kept->Name() == name) {
			fDormant.erase(kept);
			break;
		}
	}
	std::erase(fHeld, name);

	Item item{ fNextID++, entry, !entry.archive.IsEmpty(),
		CrashTag::For(entry.path, name), view, view->Frame(), nullptr };
	item.saved.quarantined = false;
	item.saved.settingsSuspect = false;
	// Only a new item gets the time it joined; one restored from an older
	// file without it is no newcomer.
	if (item.saved.added == 0 && entry.archive.IsEmpty())
		item.saved.added = real_time();
	BPrivate::ViewCodeOwner::Set(view, item.tag.key);
	fItems.push_back(std::move(item));
	try {
		CrashJournal::Scope blame(fItems.back().tag);
		AddChild(view);
	} catch (...) {
		fprintf(stderr,
			"deskbar: \"%s\" threw while joining the tray (%s); "
			"not added\n",
			name.c_str(), exception_text().c_str());
		fItems.pop_back();
		try {
			if (view->Parent() != NULL || view->Window() != NULL)
				RemoveChild(view);
		} catch (...) {
		}
		// Its destructor is its own code too, which has just failed once:
		// the view is left alone rather than risk it.
		_PublishNames();
		return B_ERROR;
	}
	_Layout();
	_ShowItem(fItems.back());
	_PublishNames();
	if (id != NULL)
		*id = fItems.back().id;
	if (save)
		SaveItems();
	return B_OK;
}


status_t
TrayWindow::RemoveItem(const std::string& name)
{
	for (auto item = fItems.begin(); item != fItems.end(); item++) {
		if (name != item->view->Name())
			continue;
		BView* view = item->view;
		CrashJournal::Scope blame(item->tag);
		fItems.erase(item);
		try {
			RemoveChild(view);
			delete view;
		} catch (...) {
			fprintf(stderr,
				"deskbar: \"%s\" threw while leaving the tray "
				"(%s)\n",
				name.c_str(), exception_text().c_str());
		}
		_Layout();
		_PublishNames();
		SaveItems();
		return B_OK;
	}
	for (auto kept = fDormant.begin(); kept != fDormant.end(); kept++) {
		if (kept->Name() == name) {
			fDormant.erase(kept);
			std::erase(fHeld, name);
			_PublishNames();
			SaveItems();
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}


void
TrayWindow::KeepDormant(const StoredItem& entry, bool held)
{
	fDormant.push_back(entry);
	if (held)
		fHeld.push_back(entry.Name());
	_PublishNames();
}


status_t
TrayWindow::RemoveItemLater(const std::string& name)
{
	if (!HasItem(name))
		return B_NAME_NOT_FOUND;
	BMessage remove(kMsgRemoveItem);
	remove.AddString("name", name.c_str());
	return BMessenger(this).SendMessage(&remove, NULL, 0);
}


bool
TrayWindow::HasItem(const std::string& name) const
{
	std::lock_guard<std::mutex> lock(fNamesLock);
	for (const std::string& each : fNames) {
		if (each == name)
			return true;
	}
	return false;
}


std::vector<std::string>
TrayWindow::ItemNames() const
{
	std::lock_guard<std::mutex> lock(fNamesLock);
	return fNames;
}


std::vector<std::string>
TrayWindow::QuarantinedNames() const
{
	std::lock_guard<std::mutex> lock(fNamesLock);
	std::vector<std::string> names;
	for (const StoredItem& entry : fQuarantined)
		names.push_back(entry.Name());
	return names;
}


std::vector<std::string>
TrayWindow::HeldNames() const
{
	std::lock_guard<std::mutex> lock(fNamesLock);
	return fHeldNames;
}


std::vector<std::string>
TrayWindow::PublishedPlacements() const
{
	std::lock_guard<std::mutex> lock(fNamesLock);
	return fPlacements;
}


bool
TrayWindow::QuarantinedEntry(const std::string& path, const std::string& name,
	StoredItem* entry) const
{
	std::lock_guard<std::mutex> lock(fNamesLock);
	for (const StoredItem& each : fQuarantined) {
		if (each.path == path && each.Name() == name) {
			*entry = each;
			return true;
		}
	}
	return false;
}


void
TrayWindow::_PublishNames()
{
	std::vector<std::string> names;
	for (const Item& item : fItems)
		names.push_back(item.view->Name());
	std::vector<std::string> placements = ItemPlacements();
	std::vector<StoredItem> quarantined;
	for (const StoredItem& entry : fDormant) {
		if (entry.quarantined)
			quarantined.push_back(entry);
	}
	std::vector<std::string> held = fHeld;
	std::lock_guard<std::mutex> lock(fNamesLock);
	fNames.swap(names);
	fPlacements.swap(placements);
	fQuarantined.swap(quarantined);
	fHeldNames.swap(held);
}


void
TrayWindow::FinishRestore()
{
	fRestoring = false;
	SaveItems();
}


status_t
TrayWindow::SaveItems()
{
	if (fRestoring)
		return B_OK;

	std::vector<StoredItem> stored;
	stored.reserve(fItems.size() + fDormant.size());
	for (Item& item : fItems) {
		StoredItem entry;
		entry.path = item.saved.path;
		entry.added = item.saved.added;
		status_t status;
		std::string why;
		try {
			CrashJournal::Scope blame(item.tag);
			status = item.view->Archive(&entry.archive, true);
		} catch (...) {
			status = B_ERROR;
			why = " (" + exception_text() + ")";
		}
		if (status == B_OK && ItemStore::EncodeEntry(entry).empty()) {
			status = B_DEVICE_FULL;
			why = " (its archive is over the size limit)";
		}
		// An incomplete archive would bring the item back wrong: it keeps
		// the one saved before, and the others are saved all the same.
		if (status == B_OK) {
			item.saved.archive = entry.archive;
			item.hasArchive = true;
		} else {
			fprintf(stderr, "deskbar: cannot archive \"%s\"%s; %s\n",
				item.view->Name(), why.c_str(),
				item.hasArchive ? "its earlier archive is kept"
								: "it is not saved");
		}
		if (item.hasArchive)
			stored.push_back(item.saved);
	}
	stored.insert(stored.end(), fDormant.begin(), fDormant.end());

	std::string error;
	status_t status = fStore->Save(stored, &error);
	if (status == B_DEVICE_FULL) {
		fprintf(stderr, "deskbar: saving items: %s\n", error.c_str());
		status = B_OK;
	}
	if (status != B_OK) {
		fprintf(stderr, "deskbar: saving items: %s; trying again in %d s\n",
			error.c_str(), (int)(fRetryDelay / 1000000));
		_ScheduleRetry();
	} else {
		fRetryDelay = kFirstRetry;
		delete fRetryRunner;
		fRetryRunner = NULL;
	}
	return status;
}


void
TrayWindow::_ScheduleRetry()
{
	delete fRetryRunner;
	// Repeating, so that one message lost to a full queue only delays it;
	// the first to arrive ends it.
	BMessage retry(kMsgRetrySave);
	fRetryRunner = new BMessageRunner(BMessenger(this), &retry, fRetryDelay,
		-1);
	fRetryDelay = std::min(fRetryDelay * 2, kLongestRetry);
}


void
TrayWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	// Ticks change nothing worth keeping; anything else that reached an item
	// may have changed its settings.
	Item* item = _ItemFor(handler);
	bool forItem = item != NULL && !BPrivate::IsRunnerMessage(message);
	if (item == NULL) {
		// Mouse events come to the window and go on to the view under them.
		BPoint where;
		if (message->FindPoint("where", &where) == B_OK) {
			for (Item& each : fItems) {
				if (each.frame.Contains(where))
					item = &each;
			}
		}
	}
	_DispatchToItem(message, handler, item);
	if (forItem)
		_MarkChanged();

	bool moved = false;
	for (Item& each : fItems) {
		if (each.view->Frame() != each.frame)
			moved = true;
	}
	if (moved) {
		_Layout();
		_MarkChanged();
	}
}


void
TrayWindow::_DispatchToItem(BMessage* message, BHandler* handler, Item* item)
{
	// What the log line needs, kept by value: the hook may take the item
	// out of the tray before it throws. No allocation, at every tick.
	int32 id = item != NULL ? item->id : -1;
	char name[kMaxItemName + 1] = "";
	if (item != NULL) {
		size_t length = strnlen(item->view->Name(), kMaxItemName);
		memcpy(name, item->view->Name(), length);
		name[length] = '\0';
	}
	try {
		if (item != NULL) {
			CrashJournal::Scope blame(item->tag);
			BWindow::DispatchMessage(message, handler);
		} else
			BWindow::DispatchMessage(message, handler);
	} catch (...) {
		// Said once per item: one that throws on every tick would fill the
		// log with nothing new.
		Item* culprit = NULL;
		for (Item& each : fItems) {
			if (each.id == id)
				culprit = &each;
		}
		if (culprit == NULL || !culprit->threw) {
			fprintf(stderr, "deskbar: %s%s%s threw %s; carrying on\n",
				id >= 0 ? "\"" : "", id >= 0 ? name : "an item",
				id >= 0 ? "\"" : "", exception_text().c_str());
		}
		if (culprit != NULL)
			culprit->threw = true;
	}
}


void
TrayWindow::AllowQuit()
{
	fQuitAllowed = true;
}


bool
TrayWindow::QuitRequested()
{
	if (fQuitAllowed)
		return true;
	fprintf(stderr,
		"deskbar: the tray stays while the service runs "
		"(deskbar --quit stops it)\n");
	return false;
}


void
TrayWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kMsgRemoveItem:
		{
			const char* name;
			if (message->FindString("name", &name) == B_OK)
				RemoveItem(name);
			break;
		}

		case kMsgHostChanged:
			_PlacementMayHaveChanged();
			break;

		case kMsgSaveItems:
			delete fSaveRunner;
			fSaveRunner = NULL;
			SaveItems();
			break;

		case kMsgRetrySave:
			delete fRetryRunner;
			fRetryRunner = NULL;
			SaveItems();
			break;

		default:
			BWindow::MessageReceived(message);
			break;
	}
}


void
TrayWindow::_Layout()
{
	float x = 0;
	float height = 0;
	for (Item& item : fItems) {
		BRect frame = item.view->Frame();
		if (frame.left != x || frame.top != 0)
			item.view->MoveTo(x, 0);
		BRect old = item.frame;
		item.frame = item.view->Frame();
		if (item.surface != nullptr && item.frame != old) {
			item.surface->SetContentOffset(
				BPoint(-item.frame.left, -item.frame.top));
			if (item.frame.Width() != old.Width()
				|| item.frame.Height() != old.Height())
				item.surface->SetFrame(item.frame.OffsetToCopy(0, 0));
			item.surface->Present(BackingPixels(), item.frame);
		}
		x += item.frame.Width() + 1 + kItemSpacing;
		if (item.frame.Height() > height)
			height = item.frame.Height();
	}
	float width = fItems.empty() ? 15 : x - kItemSpacing - 1;
	if (height < 15)
		height = 15;
	BRect extent = BRect(0, 0, width, height) & Bounds();
	{
		std::lock_guard<std::mutex> lock(fNamesLock);
		fExtent = extent;
	}
	// Only the items' part is ever shown; the rest of the window's backing
	// is never drawn, and costs nothing.
	SetDrawnArea(extent);
}


BRect
TrayWindow::Extent() const
{
	std::lock_guard<std::mutex> lock(fNamesLock);
	return fExtent;
}


void
TrayWindow::_MarkChanged()
{
	if (fSaveRunner != NULL)
		return;
	// Repeating until the save has run, so that a tick lost to a full queue
	// only delays the save.
	BMessage save(kMsgSaveItems);
	fSaveRunner = new BMessageRunner(BMessenger(this), &save, kSaveDelay, -1);
}


TrayWindow::Item*
TrayWindow::_ItemFor(BHandler* handler)
{
	for (Item& item : fItems) {
		for (BView* view = dynamic_cast<BView*>(handler); view != NULL;
			 view = view->Parent()) {
			if (view == item.view)
				return &item;
		}
	}
	return NULL;
}
