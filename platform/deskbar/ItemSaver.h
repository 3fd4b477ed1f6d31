/*
 * Keeps the tray's items saved: shortly after a change (so that a drag
 * through the preferences' colours is one write, not hundreds), or at once
 * when asked. Each running item is archived afresh; one that cannot be
 * archived, or whose archive the store finds over its size limit, keeps
 * the archive saved before. A save that fails is tried again, less and less
 * often, until one succeeds. Nothing is saved while the tray is restoring:
 * a list saved half way would lose the items still to come.
 *
 * Thread: the tray window's, with the window locked; its timers are
 * message runners aimed at the window, which hands their messages back
 * through TakeMessage.
 */
#ifndef ITEM_SAVER_H
#define ITEM_SAVER_H

#include <vector>

#include <Messenger.h>

#include "ItemStore.h"
#include "TrayItem.h"

class BMessageRunner;

class ItemSaver {
public:
	// The messages the saver's runners send to the window.
	enum { kMsgSave = 'tSav', kMsgRetry = 'tRty' };

	// store: not owned, outlives the saver. window: where the runners'
	// messages go.
	ItemSaver(ItemStore* store, const BMessenger& window);
	~ItemSaver();

	// Something worth keeping changed: a save follows shortly.
	void Changed();
	// For a message of the saver's own: ends the runner that sent it, and
	// says whether the items are now due to be saved.
	bool TakeMessage(uint32 what);
	// Saves from now on; until then Save does nothing.
	void FinishRestore() { fRestoring = false; }

	// Archives every item and writes them, then the dormant entries as
	// they are, to the store. Items whose archive was written take it as
	// their saved one.
	status_t Save(std::vector<TrayItem>& items,
		const std::vector<StoredItem>& dormant);

private:
	void _ScheduleRetry();

	ItemStore* fStore;
	BMessenger fWindow;
	BMessageRunner* fSaveRunner;
	BMessageRunner* fRetryRunner;
	bigtime_t fRetryDelay;
	bool fRestoring;
};

#endif // ITEM_SAVER_H
