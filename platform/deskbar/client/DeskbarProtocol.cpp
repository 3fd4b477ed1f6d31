/*
 * Carries one request and one reply between a client and the deskbar service over a Unix stream
 * socket. Each message travels as a four-byte little-endian length followed by the flattened
 * BMessage, and both directions wait in poll before moving whatever the socket takes.
 * SendDeskbarRequest ties the steps together: find the path, connect, add the client's display,
 * write, read, close. Each request opens a connection of its own, so nothing is kept between
 * calls.
 */
#include "DeskbarProtocol.h"
#include "RuntimeDirectory.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include <OS.h>

namespace BPrivate {

namespace {

// Waits until fd is ready for events or the deadline passes.
status_t
WaitFor(int fd, short events, bigtime_t deadline)
{
	for (;;) {
		int timeoutMs = -1;
		if (deadline != B_INFINITE_TIMEOUT) {
			bigtime_t left = deadline - system_time();
			if (left <= 0)
				return B_TIMED_OUT;
			// Rounds up to whole milliseconds: 400 us left becomes 1 ms, where rounding down would
			// give 0 and a timeout before the deadline.
			timeoutMs = (int)((left + 999) / 1000);
		}
		struct pollfd pfd = { fd, events, 0 };
		int result = poll(&pfd, 1, timeoutMs);
		// An error or hang-up on fd also counts as ready; the recv or send that follows then
		// reports it.
		if (result > 0)
			return B_OK;
		if (result == 0)
			return B_TIMED_OUT;
		// After a signal the loop works out the time left again, so repeated signals do not
		// stretch the wait.
		if (errno != EINTR)
			return B_IO_ERROR;
	}
}

bigtime_t
DeadlineAfter(bigtime_t timeout)
{
	// The infinite timeout is the largest bigtime_t, so adding the current time to it would
	// overflow.
	if (timeout == B_INFINITE_TIMEOUT)
		return B_INFINITE_TIMEOUT;
	return system_time() + timeout;
}

status_t
ReadFully(int fd, void* buffer, size_t size, bigtime_t deadline)
{
	uint8* bytes = (uint8*)buffer;
	while (size > 0) {
		status_t status = WaitFor(fd, POLLIN, deadline);
		if (status != B_OK)
			return status;
		ssize_t got = recv(fd, bytes, size, 0);
		// Zero means the peer closed the stream while bytes were still due, so a cut-off message
		// is an error.
		if (got == 0)
			return B_IO_ERROR;
		if (got < 0) {
			if (errno == EINTR || errno == EAGAIN)
				continue;
			return B_IO_ERROR;
		}
		bytes += got;
		size -= got;
	}
	return B_OK;
}

status_t
WriteFully(int fd, const void* buffer, size_t size, bigtime_t deadline)
{
	const uint8* bytes = (const uint8*)buffer;
	while (size > 0) {
		status_t status = WaitFor(fd, POLLOUT, deadline);
		if (status != B_OK)
			return status;
		// MSG_NOSIGNAL turns a write to a closed peer into an error here; otherwise SIGPIPE could
		// end the whole process.
		ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
		if (sent < 0) {
			if (errno == EINTR || errno == EAGAIN)
				continue;
			return B_IO_ERROR;
		}
		bytes += sent;
		size -= sent;
	}
	return B_OK;
}

} // namespace


std::string
DeskbarRuntimeDirectory(std::string* error)
{
	std::string scratch;
	if (error == NULL)
		error = &scratch;

	std::string base = UserRuntimeDirectory(error);
	if (base.empty())
		return base;

	std::string directory = base + "/deskbar";
	if (!MakePrivateDirectory(directory, error))
		return std::string();
	return directory;
}


std::string
DeskbarSocketPath(std::string* error)
{
	std::string directory = DeskbarRuntimeDirectory(error);
	if (directory.empty())
		return directory;
	std::string path = directory + "/socket";
	// The terminating NUL needs a byte too, hence >=: an array of 108 bytes takes at most 107
	// characters. A longer path would be cut short when copied into the address and name another
	// socket.
	if (path.size() >= sizeof(((struct sockaddr_un*)NULL)->sun_path)) {
		if (error != NULL)
			*error = path + ": path too long for a socket";
		return std::string();
	}
	return path;
}


status_t
WriteDeskbarMessage(int fd, const BMessage& message, bigtime_t timeout)
{
	ssize_t size = message.FlattenedSize();
	if (size <= 0 || size > kDeskbarMaxFrame)
		return B_BAD_VALUE;

	std::vector<char> frame(4 + size);
	uint32 length = (uint32)size;
	// The length leaves out these four bytes and is lowest byte first: 300 is sent as 2c 01 00 00.
	frame[0] = length & 0xff;
	frame[1] = (length >> 8) & 0xff;
	frame[2] = (length >> 16) & 0xff;
	frame[3] = (length >> 24) & 0xff;
	status_t status = message.Flatten(frame.data() + 4, size);
	if (status != B_OK)
		return status;
	return WriteFully(fd, frame.data(), frame.size(), DeadlineAfter(timeout));
}


status_t
ReadDeskbarMessage(int fd, BMessage* message, int32 maxSize, bigtime_t timeout)
{
	// One deadline covers header and body, so a slow body gets only the time the header left over.
	bigtime_t deadline = DeadlineAfter(timeout);
	uint8 header[4];
	status_t status = ReadFully(fd, header, sizeof(header), deadline);
	if (status != B_OK)
		return status;

	uint32 length = header[0] | (header[1] << 8) | (header[2] << 16)
		| ((uint32)header[3] << 24);
	// Checked before the buffer is allocated, so a bad header cannot ask for more than maxSize
	// bytes.
	if (length == 0 || length > (uint32)maxSize)
		return B_BAD_DATA;

	std::vector<char> bytes(length);
	status = ReadFully(fd, bytes.data(), length, deadline);
	if (status != B_OK)
		return status;
	return message->Unflatten(bytes.data(), length);
}


// Drops the screen number and the "unix" host, so that names of one display compare equal:
// "unix:0.1" and ":0" both give ":0". The last colon splits host from number, as a host may
// contain colons itself. A name without a colon is returned unchanged.
std::string
DeskbarDisplayName(const char* display)
{
	if (display == NULL || display[0] == '\0')
		return std::string();
	std::string name(display);
	size_t colon = name.rfind(':');
	if (colon == std::string::npos)
		return name;
	std::string host = name.substr(0, colon);
	std::string number = name.substr(colon + 1);
	number = number.substr(0, number.find('.'));
	if (host == "unix")
		host.clear();
	return host + ":" + number;
}


std::string
DeskbarClientDisplay()
{
	const char* forced = getenv("QM_DISPLAY");
	if (forced != NULL && strcmp(forced, "headless") == 0)
		return std::string();
	return DeskbarDisplayName(getenv("DISPLAY"));
}


// Connects without waiting for good: a service whose queue is full makes a
// blocking connect wait for as long as it stays full.
static status_t
ConnectBefore(int fd, const struct sockaddr_un& address, bigtime_t deadline)
{
	for (;;) {
		if (connect(fd, (const struct sockaddr*)&address, sizeof(address)) == 0)
			return B_OK;
		if (errno == EINTR)
			continue;
		// The connection is still being made; the socket turns writable when that ends, well or
		// badly, and SO_ERROR tells which.
		if (errno == EINPROGRESS) {
			status_t status = WaitFor(fd, POLLOUT, deadline);
			if (status != B_OK)
				return status;
			int result = 0;
			socklen_t length = sizeof(result);
			if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0
				|| result != 0)
				return B_NAME_NOT_FOUND;
			return B_OK;
		}
		if (errno != EAGAIN)
			return B_NAME_NOT_FOUND;
		// The queue is full; it may drain.
		if (system_time() >= deadline)
			return B_TIMED_OUT;
		snooze(20000);
	}
}


status_t
SendDeskbarRequest(const BMessage& request, BMessage* reply, bigtime_t timeout,
	std::string* error)
{
	std::string scratch;
	if (error == NULL)
		error = &scratch;

	std::string path = DeskbarSocketPath(error);
	if (path.empty())
		return B_NAME_NOT_FOUND;

	// Non-blocking, so that the deadlines hold in connect, recv and send as well as in poll.
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (fd < 0) {
		*error = strerror(errno);
		return B_NO_MORE_FDS;
	}

	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
	status_t status = ConnectBefore(fd, address,
		DeadlineAfter(kDeskbarConnectTimeout));
	if (status != B_OK) {
		close(fd);
		*error = status == B_TIMED_OUT
			? "the deskbar service did not take the connection within "
				+ std::to_string(kDeskbarConnectTimeout / 1000000) + " s"
			: "no deskbar service is running";
		return status;
	}

	// The request is const, so a copy is changed; removing the name first leaves exactly one
	// "display", whatever the caller had put there.
	BMessage named(request);
	named.RemoveName("display");
	named.AddString("display", DeskbarClientDisplay().c_str());
	status = WriteDeskbarMessage(fd, named, timeout);
	if (status == B_OK)
		status = ReadDeskbarMessage(fd, reply, kDeskbarMaxFrame, timeout);
	close(fd);
	if (status == B_OK && reply->what != kDeskbarReply)
		status = B_BAD_REPLY;
	if (status == B_TIMED_OUT) {
		*error = "the deskbar service did not answer within "
			+ std::to_string(timeout / 1000000) + " s";
	} else if (status != B_OK)
		*error = "the deskbar service sent no proper reply";
	return status;
}

} // namespace BPrivate
