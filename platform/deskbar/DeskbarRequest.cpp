/*
 * Turns a peer's bytes into a DeskbarRequest: one overload bounds the size and unflattens, the
 * other resets the request, copies code and display, then checks the text field the code needs. A
 * failure can leave the request partly filled, so callers must go by the status.
 */
#include "DeskbarRequest.h"

#include <string.h>

#include <Message.h>

#include "DeskbarProtocol.h"

using namespace BPrivate;

static const size_t kMaxName = 255;
static const size_t kMaxPath = 4095;


static status_t
find_text(const BMessage& message, const char* field, size_t maxLength,
	std::string* text)
{
	const char* value;
	if (message.FindString(field, &value) != B_OK)
		return B_BAD_VALUE;
	// Looks one byte past the limit and no further: with a limit of 255, a 300-byte name counts as
	// 256 and is refused, not cut.
	size_t length = strnlen(value, maxLength + 1);
	if (length == 0 || length > maxLength)
		return B_BAD_VALUE;
	text->assign(value, length);
	return B_OK;
}


status_t
decode_deskbar_request(const BMessage& message, DeskbarRequest* request)
{
	*request = DeskbarRequest();
	request->code = message.what;
	// Optional: a peer that names none has no display.
	const char* display;
	// Unlike a name or path, an overlong display is cut to 255 bytes and the request goes on.
	if (message.FindString("display", &display) == B_OK)
		request->display.assign(display, strnlen(display, kMaxName));

	switch (message.what) {
		case kDeskbarHasItem:
		case kDeskbarRemoveItem:
			return find_text(message, "name", kMaxName, &request->name);

		case kDeskbarAddItem:
		{
			status_t status = find_text(message, "path", kMaxPath,
				&request->path);
			if (status != B_OK)
				return status;
			// The peer resolves its own relative paths; ours would be
			// relative to wherever the service happened to start.
			if (request->path[0] != '/')
				return B_BAD_VALUE;
			return B_OK;
		}

		// These need no field, so extra ones are ignored.
		case kDeskbarListItems:
		case kDeskbarSnapshot:
		case kDeskbarQuit:
			return B_OK;

		default:
			return B_BAD_VALUE;
	}
}


status_t
decode_deskbar_request(const char* bytes, size_t size, DeskbarRequest* request)
{
	if (bytes == NULL || size == 0 || size > (size_t)kDeskbarMaxRequest)
		return B_BAD_DATA;

	BMessage message;
	if (message.Unflatten(bytes, size) != B_OK)
		return B_BAD_DATA;
	return decode_deskbar_request(message, request);
}
