/*
 * The tray host: an application with one tray window, serving the BDeskbar
 * calls of its user's programs over a socket, and keeping its items across
 * restarts.
 *
 * Requests are served concurrently in the socket server's threads; adding
 * items is serialized. Add-ons are checked, loaded and their factories
 * called there; their views then join the tray in the tray window's thread.
 * Add-on images stay loaded for the life of the service: windows an item
 * opened may still run the add-on's code after the item has gone.
 *
 * No item can keep the service from starting or from stopping: an item
 * that crashed or froze the service is quarantined at the next start, on
 * the evidence the crash journal keeps (see CrashJournal); ends that point
 * at nothing are searched by elimination over the next starts (see
 * Elimination.h). A quit that an item holds up ends after a grace period
 * with the last known archives saved (see QuitWatchdog).
 *
 * When the X server goes while the items show on it (its tray, or the
 * window of the tray's own), and nothing else may show them, the session
 * is over: the service saves its items and ends as if asked to quit.
 * Items shown through the session bus stay where they are.
 */
#ifndef DESKBAR_SERVICE_H
#define DESKBAR_SERVICE_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <Application.h>

#include "CrashJournal.h"
#include "ItemStore.h"
#include "TrayBackend.h"

class BMessageRunner;
class SocketServer;
class TrayWindow;
struct DeskbarRequest;

class DeskbarService : public BApplication {
public:
	DeskbarService(const std::string& runtimeDirectory,
		const std::string& configDirectory,
		TrayBackend backend = TrayBackend::Auto);
	virtual ~DeskbarService();

	// Takes the items' lock and the socket, and brings back the saved
	// items. B_BUSY when another service runs.
	status_t Start(std::string* error);

	virtual bool QuitRequested();
	virtual void MessageReceived(BMessage* message);

private:
	void _HandleRequest(const DeskbarRequest& request, bool fromSelf,
		BMessage* reply);
	status_t _AddFromFile(const std::string& path, int32* id,
		std::string* name);
	status_t _Restore(StoredItem& item, std::string* error);
	BView* _Instantiate(StoredItem& item, image_id image, std::string* reason);
	void _RestoreItems(const CrashJournal::Verdict& verdict);
	void _Quarantine(StoredItem& item, const std::string& why);
	void _Snapshot(BMessage* reply);
	void _ArmWatchdog();
	void _BeginQuit();
	void _DisplayLost();

	std::string fRuntimeDirectory;
	// The display the tray shows on ("" for none), in every reply.
	std::string fDisplayName;
	ItemStore fStore;
	TrayBackend fBackend;
	CrashJournal fJournal;
	TrayWindow* fTray;
	BMessenger fTrayMessenger;
	// Our own, not the global one: an add-on may not take it away.
	BMessenger fSelf;
	std::mutex fAddLock;
	// Requests but --quit wait for the saved items to be back, so
	// that a service that answers has its tray in place.
	std::mutex fRestoreLock;
	std::condition_variable fRestoreDone;
	bool fRestored;
	std::unique_ptr<SocketServer> fServer;
	BMessageRunner* fSettleRunner;
};

#endif // DESKBAR_SERVICE_H
