/*
 * Rebuilds views from archives and checks view names, turning each refusal, and whatever the
 * rebuilding throws, into a status or NULL plus a reason in words.
 */
#include "ItemCheck.h"

#include <string.h>

#include <exception>

#include <Archivable.h>
#include <View.h>


status_t
check_item_view(const BView* view, std::string* reason)
{
	if (view == NULL) {
		*reason = "no view";
		return B_ERROR;
	}
	const char* name = view->Name();
	if (name == NULL || name[0] == '\0') {
		*reason = "its view has no name";
		return B_BAD_VALUE;
	}
	// The scan stops after 256 bytes: a name of 255 passes, and one of 256 or more is refused
	// without being read to its end.
	if (strnlen(name, kMaxItemName + 1) > kMaxItemName) {
		*reason = "its view's name is longer than "
			+ std::to_string(kMaxItemName) + " bytes";
		return B_NAME_TOO_LONG;
	}
	return B_OK;
}


BView*
instantiate_item_view(BMessage* archive, std::string* reason)
{
	BArchivable* object = NULL;
	try {
		object = instantiate_object(archive);
	} catch (const std::exception& exception) {
		*reason = std::string("rebuilding it threw: ") + exception.what();
		return NULL;
	} catch (...) {
		*reason = "rebuilding it threw";
		return NULL;
	}

	BView* view = dynamic_cast<BView*>(object);
	if (view == NULL) {
		*reason = "its saved item cannot be rebuilt";
		// The archive may rebuild into an object that is not a BView; it is freed here, and for
		// NULL the delete does nothing.
		delete object;
		return NULL;
	}
	if (check_item_view(view, reason) != B_OK) {
		delete view;
		return NULL;
	}
	return view;
}


std::string
exception_text()
{
	try {
		// Rethrowing is how the current exception gets its type back; with none being handled,
		// this would end the program.
		throw;
	} catch (const std::exception& exception) {
		return exception.what();
	} catch (...) {
		return "an exception of unknown type";
	}
}
