// What the deskbar service and its clients say to each other. A request and
// its reply are each one flattened BMessage behind a 4-byte little-endian
// length, over a Unix stream socket in a directory only the user can enter.
// The service answers every request with exactly one reply and then closes
// the connection; anything malformed gets an error reply or a closed
// connection, never a crash.
#ifndef _PRIVATE_DESKBAR_PROTOCOL_H
#define _PRIVATE_DESKBAR_PROTOCOL_H

#include <string>

#include <Message.h>

namespace BPrivate {

enum {
	kDeskbarHasItem = 'dHas',    // "name" -> "result" bool
	kDeskbarAddItem = 'dAdd',    // "path" -> "status", "id", "name"
	kDeskbarRemoveItem = 'dRem', // "name" -> "status"
	kDeskbarListItems = 'dLst',  // -> "name" strings, in tray order, and
								 //    "backend" beside each ("" unknown),
								 //    "quarantined" names of items kept
								 //    but not loaded, "held" names of
								 //    items held back for this start
	kDeskbarSnapshot = 'dSnp',   // -> "width", "height", "bits" (B_RGB32)
	kDeskbarQuit = 'dQit',       // -> "status"; the service then stops
	kDeskbarReply = 'dRpl',
};

// Larger frames are refused unread: requests are a few hundred bytes, and a
// snapshot of a tray is well under this.
const int32 kDeskbarMaxFrame = 16 * 1024 * 1024;
const int32 kDeskbarMaxRequest = 64 * 1024;

// The service's directory for its socket and lock, "deskbar" in the user's
// runtime directory, created 0700 when missing and refused when it is not
// the user's own real directory. Empty on failure, with the reason in error.
std::string DeskbarRuntimeDirectory(std::string* error);
std::string DeskbarSocketPath(std::string* error);

// One framed message each way. Both fail on a short read or write, a frame
// over maxSize, bytes that are not a message, or the timeout running out.
status_t WriteDeskbarMessage(int fd, const BMessage& message,
	bigtime_t timeout);
status_t ReadDeskbarMessage(int fd, BMessage* message, int32 maxSize,
	bigtime_t timeout);

// A service belongs to one display, or to none. Every request names the
// client's display in its field "display" and every reply the service's:
// "" for none, else an X display's host and number (":0" for ":0.0" and
// "unix:0" alike). The service refuses, with status B_MISMATCHED_VALUES,
// every request but kDeskbarQuit from a client of another display: that
// client would see nothing of what it asks for.
std::string DeskbarDisplayName(const char* display);
// The display this process would show its windows on, by its environment.
std::string DeskbarClientDisplay();

// How long a client waits for the service to take its connection.
const bigtime_t kDeskbarConnectTimeout = 3000000;

// Connects, sends request (naming this process's display) and reads the
// reply, the connection within kDeskbarConnectTimeout and the reply within
// timeout. B_NAME_NOT_FOUND when no service listens, B_TIMED_OUT when it
// does not take the connection or does not answer in time; error (if
// given) then says which, in words for the user.
status_t SendDeskbarRequest(const BMessage& request, BMessage* reply,
	bigtime_t timeout, std::string* error = NULL);

} // namespace BPrivate

#endif // _PRIVATE_DESKBAR_PROTOCOL_H
