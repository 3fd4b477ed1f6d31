#include "DeskbarService.h"

#include <stdio.h>
#include <string.h>

#include <Archivable.h>
#include <Bitmap.h>
#include <View.h>
#include <image.h>

#include "DeskbarProtocol.h"
#include "DeskbarRequest.h"
#include "SocketServer.h"
#include "TrayWindow.h"

using namespace BPrivate;

typedef BView* (*deskbar_item_factory)();

// How long a request may wait for the tray window to take its turn.
static const bigtime_t kTrayTimeout = 8000000;
// How long a listing waits to learn where the items show.
static const bigtime_t kPlacementTimeout = 1000000;


DeskbarService::DeskbarService(const std::string& runtimeDirectory,
	const std::string& configDirectory, TrayBackend backend)
	:
	BApplication("application/x-vnd.tray-deskbar"),
	fRuntimeDirectory(runtimeDirectory),
	fStore(configDirectory),
	fBackend(backend),
	fTray(NULL)
{
}


DeskbarService::~DeskbarService()
{
	fServer.reset();
}


status_t
DeskbarService::Start(std::string* error)
{
	status_t status;
	fServer = SocketServer::Create(fRuntimeDirectory,
		[this](const DeskbarRequest& request, bool fromSelf, BMessage* reply) {
			_HandleRequest(request, fromSelf, reply);
		},
		&status, error);
	if (!fServer)
		return status;

	fTray = new TrayWindow(&fStore, fBackend);
	fTrayMessenger = BMessenger(fTray);
	fTray->Show();

	_RestoreItems();

	fServer->Start([] { be_app_messenger.SendMessage(B_QUIT_REQUESTED); });
	return B_OK;
}


bool
DeskbarService::QuitRequested()
{
	// No request may reach the tray while it goes; the server's thread is
	// done once this returns.
	fServer.reset();

	if (fTrayMessenger.IsValid())
		fTray->Perform([this] { return fTray->SaveItems(); }, kTrayTimeout);

	return BApplication::QuitRequested();
}


void
DeskbarService::_HandleRequest(const DeskbarRequest& request, bool fromSelf,
	BMessage* reply)
{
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
			status_t listed = fTray->Perform([tray, listing] {
					listing->names = tray->ItemNames();
					listing->placements = tray->ItemPlacements();
					return B_OK;
				}, kPlacementTimeout);
			std::vector<std::string> names;
			std::vector<std::string> placements;
			if (listed == B_OK) {
				names = listing->names;
				placements = listing->placements;
			} else
				names = fTray->ItemNames();
			for (size_t i = 0; i < names.size(); i++) {
				reply->AddString("name", names[i].c_str());
				reply->AddString("backend",
					i < placements.size() ? placements[i].c_str() : "");
			}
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
				status = fTray->Perform(
					[this, name] { return fTray->RemoveItem(name); },
					kTrayTimeout);
			}
			break;

		case kDeskbarSnapshot:
			_Snapshot(reply);
			return;

		case kDeskbarQuit:
			be_app_messenger.SendMessage(B_QUIT_REQUESTED);
			break;
	}
	reply->AddInt32("status", status);
}


status_t
DeskbarService::_AddFromFile(const std::string& path, int32* id,
	std::string* name)
{
	image_id image = load_add_on(path.c_str());
	if (image < 0)
		return image;

	deskbar_item_factory factory = NULL;
	status_t status = get_image_symbol(image, "instantiate_deskbar_item",
		B_SYMBOL_TYPE_TEXT, (void**)&factory);
	if (status != B_OK || factory == NULL) {
		// Nothing of the add-on's has run yet, so it may go at once.
		unload_add_on(image);
		return B_MISSING_SYMBOL;
	}

	BView* view = factory();
	if (view == NULL)
		return B_ERROR;
	if (view->Name() == NULL || view->Name()[0] == '\0') {
		delete view;
		return B_BAD_VALUE;
	}

	*name = view->Name();
	return fTray->Perform(
		[this, view, path, id] { return fTray->AddItem(view, path, id); },
		kTrayTimeout);
}


status_t
DeskbarService::_AddFromArchive(const std::string& path, BMessage* archive,
	std::string* error)
{
	if (load_add_on(path.c_str()) < 0) {
		*error = path + ": the add-on is missing or cannot be loaded";
		return B_ENTRY_NOT_FOUND;
	}

	BArchivable* object = instantiate_object(archive);
	BView* view = dynamic_cast<BView*>(object);
	if (view == NULL) {
		delete object;
		*error = path + ": its saved item cannot be rebuilt";
		return B_BAD_DATA;
	}

	status_t status = fTray->Perform(
		[this, view, path] { return fTray->AddItem(view, path, NULL); },
		kTrayTimeout);
	if (status != B_OK)
		*error = path + ": its item cannot join the tray";
	return status;
}


void
DeskbarService::_RestoreItems()
{
	std::vector<StoredItem> items;
	std::vector<std::string> problems;
	fStore.Load(&items, &problems);

	for (StoredItem& item : items) {
		std::string error;
		if (_AddFromArchive(item.path, &item.archive, &error) != B_OK)
			problems.push_back(error);
	}

	for (const std::string& problem : problems)
		fprintf(stderr, "deskbar: skipped a saved item: %s\n", problem.c_str());
}


void
DeskbarService::_Snapshot(BMessage* reply)
{
	status_t status = fTray->Perform([this, reply] {
		const BBitmap* backing = fTray->Backing();
		if (backing == NULL)
			return B_NO_INIT;
		BRect bounds = fTray->Extent();
		int32 width = bounds.IntegerWidth() + 1;
		int32 height = bounds.IntegerHeight() + 1;
		// Rows without their padding, in the bitmap's own byte order.
		std::vector<uint8> bits((size_t)width * height * 4);
		for (int32 y = 0; y < height; y++) {
			memcpy(bits.data() + (size_t)y * width * 4,
				(const uint8*)backing->Bits() + (size_t)y * backing->BytesPerRow(),
				(size_t)width * 4);
		}
		reply->AddInt32("width", width);
		reply->AddInt32("height", height);
		reply->AddData("bits", B_RAW_TYPE, bits.data(), bits.size());
		return B_OK;
	}, kTrayTimeout);
	reply->AddInt32("status", status);
}
