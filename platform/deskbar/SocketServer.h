/*
 * The deskbar service's listening socket and the thread that serves it.
 *
 * Each connection carries one request and gets one reply. Connections are
 * served side by side, each in a thread of its own with a deadline for its
 * request and one for its reply, so a peer that stalls or never reads costs
 * nobody else anything. One peer (a process) has at most a few connections
 * at a time and all peers together a bounded number; a connection over the
 * bound gets a "busy" reply at once. Peers of another user are refused by
 * their credentials before a byte is read. The handler runs in the
 * connections' threads, several at once.
 */
#ifndef SOCKET_SERVER_H
#define SOCKET_SERVER_H

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <Message.h>

struct DeskbarRequest;

class SocketServer {
public:
	// fromSelf: the peer is this very process (an item calling BDeskbar
	// from inside the tray), which must never be made to wait for the tray.
	typedef std::function<void(const DeskbarRequest&, bool fromSelf,
		BMessage* reply)>
		RequestHandler;
	typedef std::function<void()> SignalHandler;

	// Takes the socket's lock in directory and binds its socket there,
	// replacing a socket left behind by a service that died. Fails with
	// B_BUSY when another service holds the lock.
	static std::unique_ptr<SocketServer> Create(const std::string& directory,
		RequestHandler handler, status_t* status, std::string* error);
	~SocketServer();

	// Serves until destroyed; onSignal runs (in the server's thread) on
	// SIGTERM or SIGINT, which the caller must have blocked in every thread.
	void Start(SignalHandler onSignal);

	const std::string& SocketPath() const { return fSocketPath; }

	// At most this many connections of one peer at a time, and of all.
	static const int kMaxPerPeer = 4;
	static const int kMaxConnections = 64;

private:
	struct Connection {
		int fd = -1;
		pid_t pid = 0;
		std::thread thread;
		std::atomic<bool> done{ false };
	};

	SocketServer() = default;

	void Serve();
	void Accept();
	void Reap(bool all);
	void ServeConnection(Connection* connection);

	RequestHandler fHandler;
	SignalHandler fOnSignal;
	std::string fSocketPath;
	int fLockFd = -1;
	int fListenFd = -1;
	int fWakeFd = -1;
	int fSignalFd = -1;
	std::thread fThread;
	// Only the server's thread changes the list; each connection's thread
	// touches nothing of it but its own done flag.
	std::list<std::unique_ptr<Connection>> fConnections;
};

#endif // SOCKET_SERVER_H
