#include "SocketServer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <system_error>

#include "DeskbarProtocol.h"
#include "DeskbarRequest.h"

using namespace BPrivate;

// Time a peer has to send its whole request once connected: a deadline,
// however slowly the bytes come.
static const bigtime_t kRequestTimeout = 2000000;
// Time a peer has to take its reply.
static const bigtime_t kReplyTimeout = 5000000;


std::unique_ptr<SocketServer>
SocketServer::Create(const std::string& directory, RequestHandler handler,
	status_t* status, std::string* error)
{
	std::unique_ptr<SocketServer> server(new SocketServer);
	server->fHandler = std::move(handler);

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

	// Whoever held the lock before us is gone; its socket, if any, is stale.
	server->fSocketPath = directory + "/socket";
	unlink(server->fSocketPath.c_str());

	server->fListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	if (server->fSocketPath.size() >= sizeof(address.sun_path)) {
		*error = server->fSocketPath + ": path too long for a socket";
		*status = B_NAME_TOO_LONG;
		return nullptr;
	}
	strcpy(address.sun_path, server->fSocketPath.c_str());

	mode_t oldMask = umask(0177);
	bool bound = server->fListenFd >= 0
		&& bind(server->fListenFd, (struct sockaddr*)&address, sizeof(address))
			== 0;
	umask(oldMask);
	if (!bound || listen(server->fListenFd, SOMAXCONN) != 0) {
		*error = server->fSocketPath + ": " + strerror(errno);
		*status = B_IO_ERROR;
		return nullptr;
	}

	server->fWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGINT);
	server->fSignalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
	if (server->fWakeFd < 0 || server->fSignalFd < 0) {
		*error = std::string("eventfd/signalfd: ") + strerror(errno);
		*status = B_IO_ERROR;
		return nullptr;
	}

	*status = B_OK;
	return server;
}


SocketServer::~SocketServer()
{
	if (fThread.joinable()) {
		uint64_t one = 1;
		if (write(fWakeFd, &one, sizeof(one)) < 0)
			perror("deskbar: waking the socket server");
		fThread.join();
	}
	if (fListenFd >= 0) {
		close(fListenFd);
		unlink(fSocketPath.c_str());
	}
	if (fWakeFd >= 0)
		close(fWakeFd);
	if (fSignalFd >= 0)
		close(fSignalFd);
	// Released last, so a new service can't bind before our socket is gone.
	if (fLockFd >= 0)
		close(fLockFd);
}


void
SocketServer::Start(SignalHandler onSignal)
{
	fOnSignal = std::move(onSignal);
	fThread = std::thread(&SocketServer::Serve, this);
}


void
SocketServer::Serve()
{
	for (;;) {
		struct pollfd fds[3] = {
			{ fListenFd, POLLIN, 0 },
			{ fWakeFd, POLLIN, 0 },
			{ fSignalFd, POLLIN, 0 },
		};
		// Woken now and then to take back the threads of connections done.
		int ready = poll(fds, 3, fConnections.empty() ? -1 : 500);
		if (ready < 0) {
			if (errno == EINTR)
				continue;
			perror("deskbar: poll");
			break;
		}
		Reap(false);

		if (fds[1].revents != 0)
			break;

		if (fds[2].revents != 0) {
			struct signalfd_siginfo info;
			while (read(fSignalFd, &info, sizeof(info)) == sizeof(info)) {
			}
			if (fOnSignal)
				fOnSignal();
		}

		if (fds[0].revents != 0)
			Accept();
	}

	// Whoever is still sending is cut off, so that their threads end; a
	// reply under way (to --quit, say) still goes out.
	for (auto& connection : fConnections)
		shutdown(connection->fd, SHUT_RD);
	Reap(true);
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

	auto connection = std::make_unique<Connection>();
	connection->fd = fd;
	connection->pid = peer.pid;
	Connection* served = connection.get();
	try {
		connection->thread = std::thread(&SocketServer::ServeConnection, this,
			served);
	} catch (const std::system_error&) {
		close(fd);
		return;
	}
	fConnections.push_back(std::move(connection));
}


void
SocketServer::Reap(bool all)
{
	for (auto connection = fConnections.begin();
		 connection != fConnections.end();) {
		if (!all && !(*connection)->done) {
			connection++;
			continue;
		}
		(*connection)->thread.join();
		close((*connection)->fd);
		connection = fConnections.erase(connection);
	}
}


void
SocketServer::ServeConnection(Connection* connection)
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
		WriteDeskbarMessage(fd, reply, kReplyTimeout);
		connection->done = true;
		return;
	}

	DeskbarRequest request;
	status = decode_deskbar_request(message, &request);
	if (status != B_OK)
		reply.AddInt32("status", status);
	else {
		try {
			fHandler(request, connection->pid == getpid(), &reply);
		} catch (...) {
			fprintf(stderr, "deskbar: serving a request threw\n");
			reply.MakeEmpty();
			reply.what = kDeskbarReply;
			reply.AddInt32("status", B_ERROR);
		}
	}
	WriteDeskbarMessage(fd, reply, kReplyTimeout);
	connection->done = true;
}
