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
 * connections' threads, several at once. A connection is shut as soon as
 * its reply is written, so that a client reading to the end is done then.
 *
 * Connection threads are detached: a process that ends on the spot (the
 * quit watchdog) leaves no thread behind that nobody joined. Each shares
 * its connection with the server, which waits for all of them to be done
 * before it goes.
 *
 * The socket is watched: when something takes it or its directory away (a
 * cleaner of the runtime directory), it is made again; when the runtime
 * directory itself cannot be made again (the session ended), onSignal runs
 * as for SIGTERM, so that the service saves and quits.
 */
#ifndef SOCKET_SERVER_H
#define SOCKET_SERVER_H

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <Message.h>

struct DeskbarRequest;

namespace BPrivate {
class EventLoop;
}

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
	// directory: the service's own, made by makeDirectory (which returns
	// it, or "" when it cannot be made) when it has to be made again.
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
		std::atomic<bool> done{ false };
	};
	// What the server and the connections' threads share; it outlives
	// whichever ends last.
	struct Shared {
		RequestHandler handler;
		std::mutex lock;
		std::condition_variable allDone;
		int running = 0;
		int reapFd = -1; // rung by each connection when it is done
		~Shared();
	};

	SocketServer() = default;

	void WatchListener();
	void Accept();
	void Reap(bool all);
	bool Bind(std::string* error);
	void Watch();
	bool SocketStillThere();
	void Rebuild();
	static void ServeConnection(std::shared_ptr<Shared> shared,
		std::shared_ptr<Connection> connection);

	std::shared_ptr<Shared> fShared;
	SignalHandler fOnSignal;
	std::string fDirectory;
	std::string fSocketPath;
	int fLockFd = -1;
	int fListenFd = -1;
	int fSignalFd = -1;
	int fWatchFd = -1;
	struct stat fSocketStat = {};
	// Watches the listening socket, the signals, the connections' ends and
	// the directory.
	std::unique_ptr<BPrivate::EventLoop> fLoop;
	uint64 fListenWatch = 0;
	bool fStarted = false;
	// Only the server's thread changes the list; each connection's thread
	// touches nothing of it but its own done flag.
	std::list<std::shared_ptr<Connection>> fConnections;
};

#endif // SOCKET_SERVER_H
