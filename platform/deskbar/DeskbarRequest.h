/*
 * A request to the deskbar service, decoded from the bytes a peer sent and
 * checked before anything acts on it: a known code, the fields that code
 * needs with the right types, names and paths of sane length.
 */
#ifndef DESKBAR_REQUEST_H
#define DESKBAR_REQUEST_H

#include <string>

#include <SupportDefs.h>

class BMessage;

struct DeskbarRequest {
	uint32 code = 0;
	std::string name;    // HasItem, RemoveItem
	std::string path;    // AddItem: absolute path of the add-on file
	std::string display; // the peer's display, "" for none
};

// B_OK and request filled, or B_BAD_DATA for bytes that are not a message
// and B_BAD_VALUE for a message that is not a well-formed request.
status_t decode_deskbar_request(const char* bytes, size_t size,
	DeskbarRequest* request);
status_t decode_deskbar_request(const BMessage& message,
	DeskbarRequest* request);

#endif // DESKBAR_REQUEST_H
