#include "TrayWindow.h"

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
#include "MessagePrivate.h"
#include "TerminalPreview.h"

enum {
	kMsgRemoveItem = 'tRem',
	kMsgHostChanged = 'tHst',
};

// Items sit this far apart in the window's pixels.
static const float kItemSpacing = 2;
// The window never changes size: items may follow their parent's size (the
// meter follows all sides), and a window that grew to fit them would make
// them grow in turn. Only the part they cover is ever shown.
static const BRect kTrayFrame(0, 0, 1023, 63);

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
	fExtent(0, 0, 15, 15),
	fNextID(1),
	fSaver(store, BMessenger(this)),
	fQuitAllowed(false),
	fPlacement(backend, BMessenger(this),
		[self = BMessenger(this)] { self.SendMessage(kMsgHostChanged); })
{
	if (BPrivate::Display::Default().IsHeadless() && isatty(STDOUT_FILENO))
		fPreview = std::make_unique<TerminalPreview>(STDOUT_FILENO);
	SetDrawnArea(fExtent);
}


TrayWindow::~TrayWindow()
{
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
	fPlacement.Present(fItems, BackingPixels(), dirty);
	if (fPreview != nullptr && (dirty & fExtent).IsValid())
		fPreview->Show(*Backing(), fExtent, BackingPixels().scale);
}


BPoint
TrayWindow::WindowToScreen(BPoint point) const
{
	return TrayPlacement::ToScreen(fItems, point);
}


BPoint
TrayWindow::ScreenToWindow(BPoint point) const
{
	return TrayPlacement::FromScreen(fItems, point);
}


std::vector<std::string>
TrayWindow::ItemPlacements() const
{
	return fPlacement.Placements(fItems);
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

	TrayItem item{ fNextID++, entry, !entry.archive.IsEmpty(),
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
	fPlacement.Show(fItems.back(), BackingPixels(), ToolTips());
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
	for (const TrayItem& item : fItems)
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
	fSaver.FinishRestore();
	SaveItems();
}


status_t
TrayWindow::SaveItems()
{
	return fSaver.Save(fItems, fDormant);
}


void
TrayWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	// Ticks change nothing worth keeping; anything else that reached an item
	// may have changed its settings.
	TrayItem* item = _ItemFor(handler);
	bool forItem = item != NULL && !BPrivate::IsRunnerMessage(message);
	if (item == NULL) {
		// Mouse events come to the window and go on to the view under them.
		BPoint where;
		if (message->FindPoint("where", &where) == B_OK) {
			for (TrayItem& each : fItems) {
				if (each.frame.Contains(where))
					item = &each;
			}
		}
	}
	_DispatchToItem(message, handler, item);
	if (forItem)
		fSaver.Changed();

	bool moved = false;
	for (TrayItem& each : fItems) {
		if (each.view->Frame() != each.frame)
			moved = true;
	}
	if (moved) {
		_Layout();
		fSaver.Changed();
	}
}


void
TrayWindow::_DispatchToItem(BMessage* message, BHandler* handler,
	TrayItem* item)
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
		TrayItem* culprit = NULL;
		for (TrayItem& each : fItems) {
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
			if (fPlacement.Update(fItems, BackingPixels(), ToolTips()))
				_PublishNames();
			break;

		case ItemSaver::kMsgSave:
		case ItemSaver::kMsgRetry:
			if (fSaver.TakeMessage(message->what))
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
	for (TrayItem& item : fItems) {
		BRect frame = item.view->Frame();
		if (frame.left != x || frame.top != 0)
			item.view->MoveTo(x, 0);
		BRect old = item.frame;
		item.frame = item.view->Frame();
		fPlacement.Moved(item, old, BackingPixels());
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


TrayItem*
TrayWindow::_ItemFor(BHandler* handler)
{
	for (TrayItem& item : fItems) {
		for (BView* view = dynamic_cast<BView*>(handler); view != NULL;
			 view = view->Parent()) {
			if (view == item.view)
				return &item;
		}
	}
	return NULL;
}
