/*
 * The deskbar service's listening socket and the thread that serves it.
 *
 * Each connection carries one request and gets one reply; connections are
 * served one after the other in the server's thread, each with a bounded
 * time to send its request, so a peer that stalls costs the others at most
 * that long. Peers of another user are refused by their credentials before
 * a byte is read. The handler runs in the server's thread.
 */
#ifndef SOCKET_SERVER_H
#define SOCKET_SERVER_H

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <Message.h>

struct DeskbarRequest;

class SocketServer {
public:
	// fromSelf: the peer is this very process (an item calling BDeskbar
	// from inside the tray), which must never be made to wait for the tray.
	typedef std::function<void(const DeskbarRequest&, bool fromSelf,
		BMessage* reply)> RequestHandler;
	typedef std::function<void()> SignalHandler;

	// Takes the service's lock in directory and binds its socket there,
	// replacing a socket left behind by a service that died. Fails with
	// B_BUSY when another service holds the lock.
	static std::unique_ptr<SocketServer> Create(const std::string& directory,
		RequestHandler handler, status_t* status, std::string* error);
	~SocketServer();

	// Serves until destroyed; onSignal runs (in the server's thread) on
	// SIGTERM or SIGINT, which the caller must have blocked in every thread.
	void Start(SignalHandler onSignal);

	const std::string& SocketPath() const { return fSocketPath; }

private:
	SocketServer() = default;

	void Serve();
	void ServeConnection(int fd);

	RequestHandler fHandler;
	SignalHandler fOnSignal;
	std::string fSocketPath;
	int fLockFd = -1;
	int fListenFd = -1;
	int fWakeFd = -1;
	int fSignalFd = -1;
	std::thread fThread;
};

#endif // SOCKET_SERVER_H
