#include "ItemSaver.h"

#include <stdio.h>

#include <algorithm>

#include <MessageRunner.h>
#include <View.h>

#include "ItemCheck.h"

// How long after a change the items are saved.
static const bigtime_t kSaveDelay = 1000000;
// A failed save is tried again after this, then twice as long each time,
// up to the longest.
static const bigtime_t kFirstRetry = 1000000;
static const bigtime_t kLongestRetry = 60000000;


ItemSaver::ItemSaver(ItemStore* store, const BMessenger& window) :
	fStore(store),
	fWindow(window),
	fSaveRunner(NULL),
	fRetryRunner(NULL),
	fRetryDelay(kFirstRetry),
	fRestoring(true)
{
}


ItemSaver::~ItemSaver()
{
	delete fSaveRunner;
	delete fRetryRunner;
}


void
ItemSaver::Changed()
{
	if (fSaveRunner != NULL)
		return;
	// Repeating until the save has run, so that a tick lost to a full queue
	// only delays the save.
	BMessage save(kMsgSave);
	fSaveRunner = new BMessageRunner(fWindow, &save, kSaveDelay, -1);
}


bool
ItemSaver::TakeMessage(uint32 what)
{
	switch (what) {
		case kMsgSave:
			delete fSaveRunner;
			fSaveRunner = NULL;
			return true;
		case kMsgRetry:
			delete fRetryRunner;
			fRetryRunner = NULL;
			return true;
		default:
			return false;
	}
}


status_t
ItemSaver::Save(std::vector<TrayItem>& items,
	const std::vector<StoredItem>& dormant)
{
	if (fRestoring)
		return B_OK;

	// Each item's fresh archive, or none when archiving it failed.
	std::vector<StoredItem> fresh(items.size());
	std::vector<bool> archived(items.size(), false);
	std::vector<ItemStore::Entry> entries;
	entries.reserve(items.size() + dormant.size());
	for (size_t i = 0; i < items.size(); i++) {
		TrayItem& item = items[i];
		fresh[i].path = item.saved.path;
		fresh[i].added = item.saved.added;
		status_t status;
		std::string why;
		try {
			CrashJournal::Scope blame(item.tag);
			status = item.view->Archive(&fresh[i].archive, true);
		} catch (...) {
			status = B_ERROR;
			why = " (" + exception_text() + ")";
		}
		// An incomplete archive would bring the item back wrong: it keeps
		// the one saved before, and the others are saved all the same.
		archived[i] = status == B_OK;
		const StoredItem* earlier = item.hasArchive ? &item.saved : nullptr;
		if (archived[i])
			entries.push_back(ItemStore::Entry{ &fresh[i], earlier });
		else {
			fprintf(stderr, "deskbar: cannot archive \"%s\"%s; %s\n",
				item.view->Name(), why.c_str(),
				item.hasArchive ? "its earlier archive is kept"
								: "it is not saved");
			if (earlier != nullptr)
				entries.push_back(ItemStore::Entry{ earlier });
		}
	}
	for (const StoredItem& entry : dormant)
		entries.push_back(ItemStore::Entry{ &entry });

	std::vector<ItemStore::Saved> saved;
	std::string error;
	status_t status = fStore->Save(entries, &saved, &error);

	// What the store made of each entry, in the order given.
	size_t next = 0;
	for (size_t i = 0; i < items.size(); i++) {
		TrayItem& item = items[i];
		if (!archived[i] && !item.hasArchive)
			continue;
		ItemStore::Saved outcome = saved[next++];
		if (archived[i] && outcome == ItemStore::Saved::kAsGiven) {
			item.saved.archive = std::move(fresh[i].archive);
			item.hasArchive = true;
		} else if (archived[i]) {
			fprintf(stderr,
				"deskbar: cannot archive \"%s\" (its archive is over the "
				"size limit); %s\n",
				item.view->Name(),
				outcome == ItemStore::Saved::kEarlier
					? "its earlier archive is kept"
					: "it is not saved");
		} else if (outcome == ItemStore::Saved::kLeftOut) {
			fprintf(stderr,
				"deskbar: \"%s\" is over the size limit; not saved\n",
				item.view->Name());
		}
	}
	for (const StoredItem& entry : dormant) {
		if (saved[next++] == ItemStore::Saved::kLeftOut) {
			fprintf(stderr,
				"deskbar: \"%s\" is over the size limit; not saved\n",
				entry.Name().c_str());
		}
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
ItemSaver::_ScheduleRetry()
{
	delete fRetryRunner;
	// Repeating, so that one message lost to a full queue only delays it;
	// the first to arrive ends it.
	BMessage retry(kMsgRetry);
	fRetryRunner = new BMessageRunner(fWindow, &retry, fRetryDelay, -1);
	fRetryDelay = std::min(fRetryDelay * 2, kLongestRetry);
}
