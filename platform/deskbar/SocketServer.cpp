#include "SocketServer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <system_error>

#include "DeskbarProtocol.h"
#include "DeskbarRequest.h"
#include "EventLoop.h"

using namespace BPrivate;

// Time a peer has to send its whole request once connected: a deadline,
// however slowly the bytes come.
static const bigtime_t kRequestTimeout = 2000000;
// Time a peer has to take its reply.
static const bigtime_t kReplyTimeout = 5000000;


SocketServer::Shared::~Shared()
{
	if (reapFd >= 0)
		close(reapFd);
}


bool
SocketServer::Bind(std::string* error)
{
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	if (fSocketPath.size() >= sizeof(address.sun_path)) {
		*error = fSocketPath + ": path too long for a socket";
		return false;
	}
	strcpy(address.sun_path, fSocketPath.c_str());

	// Whoever held the lock before us is gone; its socket, if any, is stale.
	unlink(fSocketPath.c_str());
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	mode_t oldMask = umask(0177);
	bool bound = fd >= 0
		&& bind(fd, (struct sockaddr*)&address, sizeof(address)) == 0;
	umask(oldMask);
	if (!bound || listen(fd, SOMAXCONN) != 0
		|| lstat(fSocketPath.c_str(), &fSocketStat) != 0) {
		*error = fSocketPath + ": " + strerror(errno);
		if (fd >= 0)
			close(fd);
		return false;
	}
	if (fListenFd >= 0)
		close(fListenFd);
	fListenFd = fd;
	return true;
}


void
SocketServer::Watch()
{
	if (fWatchFd < 0)
		return;
	inotify_add_watch(fWatchFd, fDirectory.c_str(),
		IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}


bool
SocketServer::SocketStillThere()
{
	struct stat st;
	return lstat(fSocketPath.c_str(), &st) == 0
		&& st.st_dev == fSocketStat.st_dev && st.st_ino == fSocketStat.st_ino;
}


void
SocketServer::Rebuild()
{
	// Only our own directory is made again, never the runtime directory
	// it lives in: without that, the session is over.
	std::string parent = fDirectory.substr(0, fDirectory.rfind('/'));
	struct stat st;
	std::string error;
	if (stat(parent.c_str(), &st) != 0
		|| DeskbarRuntimeDirectory(&error) != fDirectory) {
		fprintf(stderr,
			"deskbar: %s is gone and cannot be made again (%s); saving and "
			"quitting\n",
			fDirectory.c_str(),
			error.empty() ? strerror(ENOENT) : error.c_str());
		if (fOnSignal)
			fOnSignal();
		return;
	}

	// The lock we hold may still be there (only the socket went): ours.
	std::string lockPath = fDirectory + "/lock";
	struct stat held, there;
	if (fstat(fLockFd, &held) == 0 && lstat(lockPath.c_str(), &there) == 0
		&& held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
		if (!Bind(&error)) {
			fprintf(stderr, "deskbar: cannot make the socket again: %s\n",
				error.c_str());
			return;
		}
		Watch();
		fprintf(stderr, "deskbar: %s was taken away; made it again\n",
			fSocketPath.c_str());
		return;
	}
	int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
		0600);
	if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
		fprintf(stderr, "deskbar: cannot take %s again: %s\n", lockPath.c_str(),
			strerror(errno));
		if (lock >= 0)
			close(lock);
		return;
	}
	if (!Bind(&error)) {
		fprintf(stderr, "deskbar: cannot make the socket again: %s\n",
			error.c_str());
		close(lock);
		return;
	}
	close(fLockFd);
	fLockFd = lock;
	Watch();
	fprintf(stderr, "deskbar: %s was taken away; made it again\n",
		fSocketPath.c_str());
}


std::unique_ptr<SocketServer>
SocketServer::Create(const std::string& directory, RequestHandler handler,
	status_t* status, std::string* error)
{
	std::unique_ptr<SocketServer> server(new SocketServer);
	server->fShared = std::make_shared<Shared>();
	server->fShared->handler = std::move(handler);
	server->fDirectory = directory;

	std::string lockPath = directory + "/lock";
	server->fLockFd = open(lockPath.c_str(),
		O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (server->fLockFd < 0) {
		*error = lockPath + ": " + strerror(errno);
		*status = B_IO_ERROR;
		return nullptr;
	}
	if (flock(server->fLockFd, LOCK_EX | LOCK_NB) != 0) {
		*error = "another deskbar is already running";
		*status = B_BUSY;
		return nullptr;
	}

	server->fSocketPath = directory + "/socket";
	if (!server->Bind(error)) {
		*status = server->fSocketPath.size() >= sizeof(sockaddr_un::sun_path)
			? B_NAME_TOO_LONG
			: B_IO_ERROR;
		return nullptr;
	}

	server->fLoop = EventLoop::Create(error);
	server->fShared->reapFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGINT);
	server->fSignalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
	if (server->fLoop == nullptr || server->fShared->reapFd < 0
		|| server->fSignalFd < 0) {
		*error = std::string("eventfd/signalfd: ") + strerror(errno);
		*status = B_IO_ERROR;
		return nullptr;
	}
	// Without it the socket is not made again, and nothing else changes.
	server->fWatchFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
	server->Watch();

	*status = B_OK;
	return server;
}


SocketServer::~SocketServer()
{
	if (fStarted) {
		fLoop->Stop();
		// Whoever is still sending is cut off, so that their threads end;
		// a reply under way (to --quit, say) still goes out.
		for (auto& connection : fConnections) {
			if (!connection->done)
				shutdown(connection->fd, SHUT_RD);
		}
		Reap(true);
	}
	fLoop.reset();
	if (fListenFd >= 0) {
		close(fListenFd);
		if (SocketStillThere())
			unlink(fSocketPath.c_str());
	}
	if (fSignalFd >= 0)
		close(fSignalFd);
	if (fWatchFd >= 0)
		close(fWatchFd);
	// Released last, so a new service can't bind before our socket is gone.
	if (fLockFd >= 0)
		close(fLockFd);
}


void
SocketServer::Start(SignalHandler onSignal)
{
	fOnSignal = std::move(onSignal);
	fLoop->Watch(fShared->reapFd, POLLIN, [this](short) {
		uint64_t count;
		if (read(fShared->reapFd, &count, sizeof(count)) < 0) {
			// Rung again before it was read: the next poll sees it.
		}
		Reap(false);
	});
	fLoop->Watch(fSignalFd, POLLIN, [this](short) {
		struct signalfd_siginfo info;
		while (read(fSignalFd, &info, sizeof(info)) == sizeof(info)) {
		}
		if (fOnSignal)
			fOnSignal();
	});
	if (fWatchFd >= 0) {
		fLoop->Watch(fWatchFd, POLLIN, [this](short) {
			char events[4096];
			while (read(fWatchFd, events, sizeof(events)) > 0) {
			}
			if (SocketStillThere())
				return;
			int listening = fListenFd;
			Rebuild();
			if (fListenFd != listening)
				WatchListener();
		});
	}
	WatchListener();
	fStarted = true;
	fLoop->Start("deskbar socket");
}


void
SocketServer::WatchListener()
{
	fLoop->Unwatch(fListenWatch);
	fListenWatch = fLoop->Watch(fListenFd, POLLIN, [this](short) { Accept(); });
}


void
SocketServer::Accept()
{
	int fd = accept4(fListenFd, NULL, NULL, SOCK_CLOEXEC);
	if (fd < 0)
		return;

	struct ucred peer;
	socklen_t length = sizeof(peer);
	if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0
		|| length != sizeof(peer) || peer.uid != geteuid()) {
		fprintf(stderr, "deskbar: refused a connection from uid %d\n",
			length == sizeof(peer) ? (int)peer.uid : -1);
		close(fd);
		return;
	}

	int ofPeer = 0;
	for (auto& connection : fConnections) {
		if (connection->pid == peer.pid)
			ofPeer++;
	}
	if (ofPeer >= kMaxPerPeer || (int)fConnections.size() >= kMaxConnections) {
		// A reply this small fits in an empty socket's buffer: it never
		// waits.
		BMessage reply(kDeskbarReply);
		reply.AddInt32("status", B_BUSY);
		WriteDeskbarMessage(fd, reply, 100000);
		close(fd);
		return;
	}

	auto connection = std::make_shared<Connection>();
	connection->fd = fd;
	connection->pid = peer.pid;
	{
		std::lock_guard<std::mutex> lock(fShared->lock);
		fShared->running++;
	}
	try {
		std::thread(&SocketServer::ServeConnection, fShared, connection)
			.detach();
	} catch (const std::system_error&) {
		std::lock_guard<std::mutex> lock(fShared->lock);
		fShared->running--;
		close(fd);
		return;
	}
	fConnections.push_back(std::move(connection));
}


void
SocketServer::Reap(bool all)
{
	if (all) {
		// Every connection's thread has let go of the handler once this
		// returns; what they still touch is shared and outlives us.
		std::unique_lock<std::mutex> lock(fShared->lock);
		fShared->allDone.wait(lock, [this] { return fShared->running == 0; });
	}
	for (auto connection = fConnections.begin();
		 connection != fConnections.end();) {
		if (!(*connection)->done) {
			connection++;
			continue;
		}
		close((*connection)->fd);
		connection = fConnections.erase(connection);
	}
}


void
SocketServer::ServeConnection(std::shared_ptr<Shared> shared,
	std::shared_ptr<Connection> connection)
{
	int fd = connection->fd;
	BMessage message;
	status_t status = ReadDeskbarMessage(fd, &message, kDeskbarMaxRequest,
		kRequestTimeout);
	BMessage reply(kDeskbarReply);
	if (status != B_OK) {
		// Bytes that are not a request get an error, if the peer is still
		// there to read it.
		reply.AddInt32("status",
			status == B_TIMED_OUT ? B_TIMED_OUT : B_BAD_DATA);
	} else {
		DeskbarRequest request;
		status = decode_deskbar_request(message, &request);
		if (status != B_OK)
			reply.AddInt32("status", status);
		else {
			try {
				shared->handler(request, connection->pid == getpid(), &reply);
			} catch (...) {
				fprintf(stderr, "deskbar: serving a request threw\n");
				reply.MakeEmpty();
				reply.what = kDeskbarReply;
				reply.AddInt32("status", B_ERROR);
			}
		}
	}
	WriteDeskbarMessage(fd, reply, kReplyTimeout);
	// The peer reads to the end now; the server closes the descriptor
	// when it reaps, so that it never names another file meanwhile.
	shutdown(fd, SHUT_RDWR);
	connection->done = true;
	uint64_t one = 1;
	if (write(shared->reapFd, &one, sizeof(one)) < 0) {
		// A full counter still wakes the server.
	}
	std::lock_guard<std::mutex> lock(shared->lock);
	if (--shared->running == 0)
		shared->allDone.notify_all();
}
