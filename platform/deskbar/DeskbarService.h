/*
 * The tray host: an application with one tray window, serving the BDeskbar
 * calls of its user's programs over a socket, and keeping its items across
 * restarts.
 *
 * Requests are served in the socket server's thread. Add-ons are loaded and
 * their factories called there; their views then join the tray in the tray
 * window's thread. Add-on images stay loaded for the life of the service:
 * windows an item opened may still run the add-on's code after the item has
 * gone.
 */
#ifndef DESKBAR_SERVICE_H
#define DESKBAR_SERVICE_H

#include <memory>
#include <string>

#include <Application.h>

#include "ItemStore.h"
#include "TrayBackend.h"

class SocketServer;
class TrayWindow;
struct DeskbarRequest;

class DeskbarService : public BApplication {
public:
							DeskbarService(const std::string& runtimeDirectory,
								const std::string& configDirectory,
								TrayBackend backend = TrayBackend::Auto);
	virtual					~DeskbarService();

	// Takes the socket and brings back the saved items. B_BUSY when another
	// service runs.
	status_t				Start(std::string* error);

	virtual bool			QuitRequested();

private:
			void			_HandleRequest(const DeskbarRequest& request,
								bool fromSelf, BMessage* reply);
			status_t		_AddFromFile(const std::string& path,
								int32* id, std::string* name);
			status_t		_AddFromArchive(const std::string& path,
								BMessage* archive, std::string* error);
			void			_RestoreItems();
			void			_Snapshot(BMessage* reply);

			std::string		fRuntimeDirectory;
			ItemStore		fStore;
			TrayBackend		fBackend;
			TrayWindow*		fTray;
			BMessenger		fTrayMessenger;
			std::unique_ptr<SocketServer>	fServer;
};

#endif // DESKBAR_SERVICE_H
