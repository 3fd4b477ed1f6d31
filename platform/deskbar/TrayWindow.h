/*
 * The tray: one window that holds the items' views side by side. Items are
 * added, removed and archived only in the window's own thread, so that an
 * item's hooks, from AttachedToWindow to its destructor, all run there with
 * the window locked. Other threads post work to it (LooperPost.h).
 *
 * Each item shows on a surface of its own, which TrayPlacement.h chooses
 * and feeds with the window's pixels; the window itself is never shown. Off
 * screen nothing is shown, unless standard output is a terminal, where the
 * tray is drawn in character cells.
 *
 * The window lasts as long as the service: a request to close it that comes
 * from the display (an embedder that ends, a window manager closing the
 * window that stands in for a tray) is refused, so that no request ever
 * reaches a window that has gone. Only the service lets it quit, once it
 * serves no more requests.
 *
 * The window keeps its items saved through ItemSaver.h: after an item is
 * added or removed, and shortly after anything but a tick reached an item.
 * Entries that are not running (their add-on is missing, or they are
 * quarantined) are kept and saved as they were.
 *
 * Nothing an item's code throws gets past the window: hooks, archiving and
 * removal are each caught. While an item's hook, dispatch, drawing or
 * archiving runs, the window's thread is marked with the item's tag, so
 * that a crash or a hang there is pinned on it (CrashJournal.h).
 */
#ifndef TRAY_WINDOW_H
#define TRAY_WINDOW_H

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Window.h>
#include <image.h>

#include "CrashJournal.h"
#include "Display.h"
#include "ItemSaver.h"
#include "ItemStore.h"
#include "TrayBackend.h"
#include "TrayItem.h"
#include "TrayPlacement.h"

class BMessageRunner;
class TerminalPreview;

class TrayWindow : public BWindow {
public:
	TrayWindow(ItemStore* store, TrayBackend backend = TrayBackend::Auto);
	virtual ~TrayWindow();

	// These run in the window's thread (posted to it, or a message).
	// entry: where the view comes from (its add-on and the archive it
	// was rebuilt from, or an empty one for a new item). Takes the view
	// in every case. save: false while restoring, which saves once at
	// its end.
	status_t AddItem(BView* view, const StoredItem& entry, bool save,
		int32* id);
	// Removes a running item, or else a kept entry of that name.
	status_t RemoveItem(const std::string& name);
	// An entry to keep in the file without running it; held: only for
	// this start, while the service looks for what ends it.
	void KeepDormant(const StoredItem& entry, bool held);
	// Nothing is saved until the restore is done: a list saved half way
	// would lose the items still to come if the service died then.
	void FinishRestore();
	status_t SaveItems();

	// Removes the item once the message being handled is done with it: an
	// item may ask for its own removal from inside its own hook.
	status_t RemoveItemLater(const std::string& name);

	// Any thread: the items' names in tray order, kept apart from the
	// window's lock so that asking never waits for an item's hook.
	bool HasItem(const std::string& name) const;
	std::vector<std::string> ItemNames() const;
	std::vector<std::string> QuarantinedNames() const;
	std::vector<std::string> HeldNames() const;
	// Where each item showed when the list last changed, in tray order.
	std::vector<std::string> PublishedPlacements() const;
	// The quarantined entry of this add-on and name, if there is one.
	bool QuarantinedEntry(const std::string& path, const std::string& name,
		StoredItem* entry) const;
	// The part of the window that the items cover.
	BRect Extent() const;
	// In the window's thread: where each item shows now ("sni", "xembed",
	// "window", "none"), in tray order.
	std::vector<std::string> ItemPlacements() const;
	// In the window's thread: whether the items show on the X display (in
	// its tray, or the window of the tray's own), and nowhere else.
	bool ShowsOnDisplay() const { return fPlacement.ShowsOnDisplay(); }
	// Window thread: the window's pixels, at the display's scale.
	BPrivate::PixelView Pixels() const { return BackingPixels(); }

	// Any thread: from now on the window may quit. The service calls it
	// when it has stopped serving requests.
	void AllowQuit();

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);
	virtual bool QuitRequested();

protected:
	virtual std::unique_ptr<BPrivate::Surface> MakeSurface(
		const BMessenger& events);
	virtual void PresentBacking(BRect dirty);
	virtual BPoint WindowToScreen(BPoint point) const;
	virtual BPoint ScreenToWindow(BPoint point) const;

private:
	void _Layout();
	void _PublishNames();
	TrayItem* _ItemFor(BHandler* handler);
	void _DispatchToItem(BMessage* message, BHandler* handler, TrayItem* item);

	BRect fExtent;
	std::vector<TrayItem> fItems;
	int32 fNextID;
	ItemSaver fSaver;
	std::vector<StoredItem> fDormant;
	std::vector<std::string> fHeld;
	std::atomic<bool> fQuitAllowed;
	TrayPlacement fPlacement;
	std::unique_ptr<TerminalPreview> fPreview;

	mutable std::mutex fNamesLock;
	std::vector<std::string> fNames;
	std::vector<std::string> fPlacements;
	std::vector<StoredItem> fQuarantined;
	std::vector<std::string> fHeldNames;
};

#endif // TRAY_WINDOW_H
