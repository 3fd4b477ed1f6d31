/*
 * Maps a status code to a short English phrase. A switch handles the named codes, and a value that
 * matches no case falls through to the C library's strerror when positive or to one catch-all
 * phrase otherwise. The function keeps no state of its own.
 */
#include "StatusText.h"

#include <string.h>

namespace BPrivate {

// The result is never null and must not be freed. The phrases returned here are literals that last
// as long as the program, but strerror may reuse its buffer on a later call, so copy the text
// before keeping it.
const char*
StatusText(status_t status)
{
	switch (status) {
		case B_OK:
			return "no error";
		case B_ERROR:
			return "general error";
		case B_NO_MEMORY:
			return "out of memory";
		case B_IO_ERROR:
			return "input/output error";
		case B_PERMISSION_DENIED:
			return "permission denied";
		case B_BAD_INDEX:
			return "index out of range";
		case B_BAD_TYPE:
			return "bad type";
		case B_BAD_VALUE:
			return "invalid argument";
		case B_MISMATCHED_VALUES:
			return "mismatched values";
		case B_NAME_NOT_FOUND:
			return "name not found";
		case B_NAME_IN_USE:
			return "name in use";
		case B_TIMED_OUT:
			return "timed out";
		case B_INTERRUPTED:
			return "interrupted";
		case B_WOULD_BLOCK:
			return "operation would block";
		case B_NO_INIT:
			return "not initialised";
		case B_BUSY:
			return "busy";
		case B_NOT_ALLOWED:
			return "operation not allowed";
		case B_BAD_DATA:
			return "bad data";
		case B_UNSUPPORTED:
			return "not supported";
		case B_BAD_PORT_ID:
			return "the target has gone";
		case B_BAD_IMAGE_ID:
			return "bad image id";
		case B_NOT_AN_EXECUTABLE:
			return "not a loadable add-on";
		case B_MISSING_LIBRARY:
			return "missing library";
		case B_MISSING_SYMBOL:
			return "missing symbol";
		case B_BAD_REPLY:
			return "bad reply";
		case B_BAD_HANDLER:
			return "the handler has gone";
		case B_NOT_A_MESSAGE:
			return "not a message";
		case B_ENTRY_NOT_FOUND:
			return "no such file or directory";
		case B_FILE_EXISTS:
			return "file exists";
		case B_NAME_TOO_LONG:
			return "name too long";
		case B_NOT_A_DIRECTORY:
			return "not a directory";
		case B_IS_A_DIRECTORY:
			return "is a directory";
	}
	// strerror is given only positive numbers, the range errno values lie in.
	if (status > 0)
		return strerror(status);
	// Zero or a negative number that no case names ends here.
	return "unknown error";
}

} // namespace BPrivate
