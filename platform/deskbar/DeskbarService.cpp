#include "DeskbarService.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <set>

#include <Bitmap.h>
#include <MessageRunner.h>
#include <View.h>
#include <image.h>

#include "AddOnImage.h"
#include "DeskbarProtocol.h"
#include "DeskbarRequest.h"
#include "Display.h"
#include "Elimination.h"
#include "ItemCheck.h"
#include "LooperPost.h"
#include "QuitWatchdog.h"
#include "ShorterTime.h"
#include "SocketServer.h"
#include "TrayWindow.h"

using namespace BPrivate;

typedef BView* (*deskbar_item_factory)();

static const char* kFactoryName = "instantiate_deskbar_item";
// How long a request may wait for the tray window to take its turn.
static const bigtime_t kTrayTimeout = 8000000;
// How long a listing waits to learn where the items show.
static const bigtime_t kPlacementTimeout = 1000000;
// How long the quit waits for the tray to save before it goes without.
static const bigtime_t kQuitSaveTimeout = 2000000;
// How long a quit may take in all, whatever an item does.
static const bigtime_t kQuitGrace = 4000000;
// The X server went away (from the display's thread).
static const uint32 kMsgDisplayLost = 'dLst';
// A run that lasts this long after its restore has settled: an end after
// that is no start that fails. QM_SETTLE_MS may shorten it (ShorterTime.h).
static const bigtime_t kSettle = 20000000;
// An item whose code a thread has been in for this share of the grace
// when the watchdog ends the service is stuck there.
static const bigtime_t kStuckShare = 4;

enum {
	kMsgSettled = 'dStl',
};


// Runs work in the tray's thread and returns its result, or an error when
// the tray is gone or does not get to it within timeout.
static status_t
in_tray(TrayWindow* tray, std::function<status_t()> work, bigtime_t timeout)
{
	std::future<status_t> result;
	if (LooperPost::Call(BMessenger(tray), std::move(work), &result) != B_OK)
		return B_BAD_PORT_ID;
	if (result.wait_for(std::chrono::microseconds(timeout))
		!= std::future_status::ready)
		return B_TIMED_OUT;
	try {
		return result.get();
	} catch (const std::future_error&) {
		// The window went away with the work still queued.
		return B_BAD_PORT_ID;
	} catch (...) {
		fprintf(stderr, "deskbar: work in the tray threw %s\n",
			exception_text().c_str());
		return B_ERROR;
	}
}


// The meter that comes with the tray: the last to be held back when an end
// points at nothing.
static bool
is_own_meter(const StoredItem& item)
{
	size_t slash = item.path.rfind('/');
	return item.path.compare(slash + 1, std::string::npos, "QMView") == 0;
}


DeskbarService::DeskbarService(const std::string& runtimeDirectory,
	const std::string& configDirectory, TrayBackend backend) :
	BApplication("application/x-vnd.tray-deskbar"),
	fRuntimeDirectory(runtimeDirectory),
	fStore(configDirectory),
	fBackend(backend),
	fTray(NULL),
	fRestored(false),
	fSettleRunner(NULL)
{
}


DeskbarService::~DeskbarService()
{
	fServer.reset();
	QuitWatchdog::Disarm();
	delete fSettleRunner;
	fJournal.Stopped();
}


status_t
DeskbarService::Start(std::string* error)
{
	// A file size limit makes a save fail and be tried again, not end us.
	signal(SIGXFSZ, SIG_IGN);

	status_t status = fStore.Open(error);
	if (status != B_OK)
		return status;

	CrashJournal::Verdict verdict;
	status = fJournal.Open(fStore.Directory(), fStore.ReadOnly(), &verdict,
		error);
	if (status != B_OK)
		return status;

	fServer = SocketServer::Create(
		fRuntimeDirectory,
		[this](const DeskbarRequest& request, bool fromSelf, BMessage* reply) {
			_HandleRequest(request, fromSelf, reply);
		},
		&status, error);
	if (!fServer)
		return status;

	fSelf = BMessenger(this);
	fDisplayName = Display::Default().IsHeadless()
		? std::string()
		: DeskbarDisplayName(getenv("DISPLAY"));
	fTray = new TrayWindow(&fStore, fBackend);
	fTrayMessenger = BMessenger(fTray);
	fTray->Show();
	in_tray(
		fTray,
		[] {
			CrashJournal::PrepareThread();
			return B_OK;
		},
		kTrayTimeout);
	BMessenger self = fSelf;
	Display::Default().WatchLoss([self] { self.SendMessage(kMsgDisplayLost); });

	// Served from now on, so that a signal or --quit works even while an
	// item's restore hangs.
	fServer->Start([this] { _BeginQuit(); });
	_RestoreItems(verdict);
	return B_OK;
}


void
DeskbarService::_ArmWatchdog()
{
	bigtime_t grace = QuitWatchdog::Grace(kQuitGrace);
	QuitWatchdog::Arm(grace, [this, grace] {
		int stuck = fJournal.NoteHangs(system_time() - grace / kStuckShare);
		if (stuck > 0) {
			fprintf(stderr,
				"deskbar: %d item(s) stuck in their code; quarantined at "
				"the next start\n",
				stuck);
		}
		std::string error;
		if (fStore.SavePending(1000000, &error) != B_OK)
			fprintf(stderr, "deskbar: saving items: %s\n", error.c_str());
	});
}


void
DeskbarService::_BeginQuit()
{
	_ArmWatchdog();
	fSelf.SendMessage(B_QUIT_REQUESTED);
}


void
DeskbarService::MessageReceived(BMessage* message)
{
	if (message->what == kMsgSettled) {
		fJournal.Settled();
		return;
	}
	if (message->what == kMsgDisplayLost) {
		_DisplayLost();
		return;
	}
	BApplication::MessageReceived(message);
}


bool
DeskbarService::QuitRequested()
{
	_ArmWatchdog();

	// No request may reach the tray while it goes; the server's threads
	// are done once this returns.
	fServer.reset();

	// The tray refuses every request to quit but the one that follows; it
	// has gone only when a quit before this one got that far.
	if (fTrayMessenger.IsValid()) {
		in_tray(
			fTray, [this] { return fTray->SaveItems(); }, kQuitSaveTimeout);
		fTray->AllowQuit();
	}

	return BApplication::QuitRequested();
}


void
DeskbarService::_DisplayLost()
{
	// Written in the tray's thread, read once its work is known done.
	auto onDisplay = std::make_shared<bool>(false);
	TrayWindow* tray = fTray;
	status_t asked = in_tray(
		fTray,
		[tray, onDisplay] {
			*onDisplay = tray->ShowsOnDisplay();
			return B_OK;
		},
		kPlacementTimeout);
	// A tray too busy to answer keeps its items until it can show them.
	if (asked != B_OK || !*onDisplay)
		return;
	fprintf(stderr,
		"deskbar: the X display that showed the items has gone, and "
		"nothing else may show them: saving them and ending\n");
	_BeginQuit();
}


void
DeskbarService::_HandleRequest(const DeskbarRequest& request, bool fromSelf,
	BMessage* reply)
{
	// A client of another display would see nothing of what it asks for.
	reply->AddString("display", fDisplayName.c_str());
	if (request.code != kDeskbarQuit && request.display != fDisplayName) {
		reply->AddInt32("status", B_MISMATCHED_VALUES);
		return;
	}

	if (request.code != kDeskbarQuit) {
		std::unique_lock<std::mutex> lock(fRestoreLock);
		fRestoreDone.wait_for(lock, std::chrono::microseconds(kTrayTimeout),
			[this] { return fRestored; });
	}

	status_t status = B_OK;
	switch (request.code) {
		case kDeskbarHasItem:
			reply->AddBool("result", fTray->HasItem(request.name));
			break;

		case kDeskbarListItems:
		{
			// Names from the window's published list, so that a stuck item
			// does not keep a listing from being answered; where they show
			// from the window's thread, when it gets to it in time. The
			// work may run after a time-out: it owns what it fills.
			struct Listing {
				std::vector<std::string> names;
				std::vector<std::string> placements;
			};
			auto listing = std::make_shared<Listing>();
			TrayWindow* tray = fTray;
			status_t listed = in_tray(
				fTray,
				[tray, listing] {
					listing->names = tray->ItemNames();
					listing->placements = tray->ItemPlacements();
					return B_OK;
				},
				kPlacementTimeout);
			std::vector<std::string> names;
			std::vector<std::string> placements;
			if (listed == B_OK) {
				names = listing->names;
				placements = listing->placements;
			} else {
				// The tray is stuck: where the items showed last.
				names = fTray->ItemNames();
				placements = fTray->PublishedPlacements();
			}
			for (size_t i = 0; i < names.size(); i++) {
				reply->AddString("name", names[i].c_str());
				reply->AddString("backend",
					i < placements.size() ? placements[i].c_str() : "");
			}
			for (const std::string& name : fTray->QuarantinedNames())
				reply->AddString("quarantined", name.c_str());
			for (const std::string& name : fTray->HeldNames())
				reply->AddString("held", name.c_str());
			break;
		}

		case kDeskbarAddItem:
		{
			int32 id = -1;
			std::string name;
			status = _AddFromFile(request.path, &id, &name);
			if (status == B_OK) {
				reply->AddInt32("id", id);
				reply->AddString("name", name.c_str());
			}
			break;
		}

		case kDeskbarRemoveItem:
			// An item removing itself is inside its own hook, in the tray's
			// thread; its removal has to wait until that hook has returned.
			if (fromSelf)
				status = fTray->RemoveItemLater(request.name);
			else {
				std::string name = request.name;
				status = in_tray(
					fTray, [this, name] { return fTray->RemoveItem(name); },
					kTrayTimeout);
			}
			break;

		case kDeskbarSnapshot:
			_Snapshot(reply);
			return;

		case kDeskbarQuit:
			_BeginQuit();
			break;
	}
	reply->AddInt32("status", status);
}


status_t
DeskbarService::_AddFromFile(const std::string& path, int32* id,
	std::string* name)
{
	// One at a time: factories are not made to run side by side.
	std::lock_guard<std::mutex> lock(fAddLock);

	// Nothing of a file runs before it is known to be an add-on of ours.
	std::string reason;
	status_t status = CheckAddOnFile(path.c_str(), kFactoryName, &reason);
	if (status != B_OK) {
		fprintf(stderr, "deskbar: refused %s: %s\n", path.c_str(),
			reason.c_str());
		return status;
	}

	// Marked only while its own code runs: a wait on the tray is nobody's.
	CrashTag addOn = CrashTag::ForAddOn(path);
	image_id image;
	{
		CrashJournal::Scope blame(addOn);
		image = load_add_on(path.c_str());
	}
	if (image < 0)
		return image;
	fJournal.NoteImage(image, addOn);

	deskbar_item_factory factory = NULL;
	status = get_image_symbol(image, kFactoryName, B_SYMBOL_TYPE_TEXT,
		(void**)&factory);
	if (status != B_OK || factory == NULL) {
		// Only its static constructors have run; it may go at once.
		unload_add_on(image);
		return B_MISSING_SYMBOL;
	}

	BView* view = NULL;
	try {
		CrashJournal::Scope blame(addOn);
		view = factory();
	} catch (...) {
		fprintf(stderr, "deskbar: the factory of %s threw %s\n", path.c_str(),
			exception_text().c_str());
		return B_ERROR;
	}
	if (view == NULL)
		return B_ERROR;
	status = check_item_view(view, &reason);
	if (status != B_OK) {
		fprintf(stderr, "deskbar: refused the item of %s: %s\n", path.c_str(),
			reason.c_str());
		try {
			CrashJournal::Scope blame(addOn);
			delete view;
		} catch (...) {
		}
		return status;
	}

	*name = view->Name();
	StoredItem entry;
	entry.path = path;
	// Added again after its quarantine: with the settings it had, unless
	// they were being restored when it crashed.
	StoredItem kept;
	if (fTray->QuarantinedEntry(path, *name, &kept) && !kept.settingsSuspect) {
		BView* restored = _Instantiate(kept, image, &reason);
		if (restored != NULL && *name == restored->Name()) {
			try {
				CrashJournal::Scope blame(addOn);
				delete view;
			} catch (...) {
			}
			view = restored;
			entry = kept;
		} else if (restored != NULL) {
			try {
				CrashJournal::Scope blame(addOn);
				delete restored;
			} catch (...) {
			}
		}
	}
	return in_tray(
		fTray,
		[this, view, entry, id] {
			return fTray->AddItem(view, entry, true, id);
		},
		kTrayTimeout);
}


status_t
DeskbarService::_Restore(StoredItem& item, std::string* error)
{
	std::string reason;
	struct stat st;
	if (stat(item.path.c_str(), &st) != 0) {
		*error = "skipped \"" + item.Name() + "\" for now: its add-on "
			+ item.path + " is missing; it stays saved for a later start";
		return B_ENTRY_NOT_FOUND;
	}
	status_t status = CheckAddOnFile(item.path.c_str(), kFactoryName, &reason);
	image_id image = -1;
	if (status == B_OK) {
		CrashJournal::Scope blame(CrashTag::ForAddOn(item.path));
		image = load_add_on(item.path.c_str());
	}
	if (status != B_OK || image < 0) {
		*error = "skipped \"" + item.Name() + "\": " + item.path + ": "
			+ (status != B_OK ? reason : "the add-on cannot be loaded")
			+ "; it stays saved";
		return status != B_OK ? status : B_NOT_AN_EXECUTABLE;
	}

	// Its settings are read here: a crash in this stretch is one they may
	// have caused.
	fJournal.BeginRestore(CrashTag::For(item.path, item.Name()));
	BView* view = _Instantiate(item, image, &reason);
	fJournal.EndRestore();
	if (view == NULL) {
		*error = "skipped \"" + item.Name() + "\" (" + item.path
			+ "): " + reason + "; it stays saved";
		return B_BAD_DATA;
	}

	StoredItem entry = item;
	status = in_tray(
		fTray,
		[this, view, entry] {
			return fTray->AddItem(view, entry, false, NULL);
		},
		kTrayTimeout);
	if (status != B_OK) {
		*error = "skipped \"" + item.Name() + "\" (" + item.path
			+ "): it cannot join the tray";
	}
	return status;
}


BView*
DeskbarService::_Instantiate(StoredItem& item, image_id image,
	std::string* reason)
{
	CrashTag addOn = CrashTag::ForAddOn(item.path);
	fJournal.NoteImage(image, addOn);
	CrashJournal::Scope blame(CrashTag::For(item.path, item.Name()));
	return instantiate_item_view(&item.archive, reason);
}


void
DeskbarService::_Quarantine(StoredItem& item, const std::string& why)
{
	item.quarantined = true;
	fprintf(stderr,
		"deskbar: quarantined \"%s\" (%s): %s; it stays saved but is not "
		"loaded until it is added again\n",
		item.Name().c_str(), item.path.c_str(), why.c_str());
}


static bool
has_key(const std::vector<std::string>& keys, const std::string& key)
{
	return std::find(keys.begin(), keys.end(), key) != keys.end();
}


void
DeskbarService::_RestoreItems(const CrashJournal::Verdict& verdict)
{
	std::vector<StoredItem> items;
	std::vector<std::string> problems;
	fStore.Load(&items, &problems);
	for (const std::string& problem : problems)
		fprintf(stderr, "deskbar: %s\n", problem.c_str());

	// Evidence first: the item a crash or a hang was found in.
	for (StoredItem& item : items) {
		std::string key = CrashTag::For(item.path, item.Name()).Key();
		std::string addOn = CrashTag::ForAddOn(item.path).Key();
		auto blamed = verdict.blamed.find(key);
		if (blamed == verdict.blamed.end())
			blamed = verdict.blamed.find(addOn);
		if (!item.quarantined && blamed != verdict.blamed.end()) {
			item.settingsSuspect = has_key(verdict.restoring, key)
				|| has_key(verdict.restoring, addOn);
			_Quarantine(item, blamed->second);
		} else if (item.quarantined) {
			fprintf(stderr, "deskbar: \"%s\" (%s) stays quarantined\n",
				item.Name().c_str(), item.path.c_str());
		}
	}

	// Then ends that point at nothing, searched by elimination.
	std::vector<EliminationCandidate> candidates;
	for (const StoredItem& item : items) {
		if (!item.quarantined) {
			candidates.push_back(EliminationCandidate{
				CrashTag::For(item.path, item.Name()).Key(), is_own_meter(item),
				item.added });
		}
	}
	EliminationStep step = NextElimination(verdict.state, verdict.lastRun,
		candidates);
	std::string heldNames;
	for (StoredItem& item : items) {
		std::string key = CrashTag::For(item.path, item.Name()).Key();
		if (key == step.found) {
			_Quarantine(item,
				"the service kept ending soon after it started while it was "
				"loaded, and stayed up while it was held back");
		}
		if (has_key(step.hold, key))
			heldNames += (heldNames.empty() ? "\"" : ", \"") + item.Name()
				+ "\"";
	}
	if (step.gaveUp) {
		fprintf(stderr,
			"deskbar: the service kept ending soon after it started with "
			"each item held back in turn, so no item is the cause; all are "
			"loaded again\n");
	}
	if (!heldNames.empty()) {
		fprintf(stderr,
			"deskbar: holding back %s for this start: the service ended "
			"soon after it started %d times in a row, with nothing pointing "
			"at an item\n",
			heldNames.c_str(), step.state.unexplained);
	}
	fJournal.WriteState(step.state);

	std::vector<StoredItem> dormant;
	std::vector<StoredItem> held;
	for (StoredItem& item : items) {
		CrashTag tag = CrashTag::For(item.path, item.Name());
		if (item.quarantined) {
			dormant.push_back(item);
			continue;
		}
		if (has_key(step.hold, tag.Key())) {
			held.push_back(item);
			continue;
		}

		std::string error;
		status_t status = _Restore(item, &error);
		if (status != B_OK) {
			fprintf(stderr, "deskbar: %s\n", error.c_str());
			dormant.push_back(item);
		}
	}

	// Kept, and saved with the others, so that nothing is lost.
	in_tray(
		fTray,
		[this, dormant, held] {
			for (const StoredItem& item : dormant)
				fTray->KeepDormant(item, false);
			for (const StoredItem& item : held)
				fTray->KeepDormant(item, true);
			fTray->FinishRestore();
			return B_OK;
		},
		kTrayTimeout);

	fJournal.Restored();
	BMessage settled(kMsgSettled);
	fSettleRunner = new BMessageRunner(fSelf, &settled,
		ShorterTime("QM_SETTLE_MS", kSettle), 1);

	std::lock_guard<std::mutex> lock(fRestoreLock);
	fRestored = true;
	fRestoreDone.notify_all();
}


void
DeskbarService::_Snapshot(BMessage* reply)
{
	status_t status = in_tray(
		fTray,
		[this, reply] {
			BPrivate::PixelView pixels = fTray->Pixels();
			if (pixels.bits == NULL)
				return B_NO_INIT;
			// What the tray shows, pixel for pixel: on a dense screen each of
			// the items' units is several pixels.
			BRect bounds = fTray->Extent() & pixels.bounds;
			int32 width = (bounds.IntegerWidth() + 1) * pixels.scale;
			int32 height = (bounds.IntegerHeight() + 1) * pixels.scale;
			// Rows without their padding, in the bitmap's own byte order.
			std::vector<uint8> bits((size_t)width * height * 4);
			for (int32 y = 0; y < height; y++) {
				memcpy(bits.data() + (size_t)y * width * 4,
					(const uint8*)pixels.bits + (size_t)y * pixels.bytesPerRow,
					(size_t)width * 4);
			}
			reply->AddInt32("width", width);
			reply->AddInt32("height", height);
			reply->AddData("bits", B_RAW_TYPE, bits.data(), bits.size());
			return B_OK;
		},
		kTrayTimeout);
	reply->AddInt32("status", status);
}
