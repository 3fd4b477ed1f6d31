// Loading add-ons: shared objects whose exported symbols a program looks up
// by name. An add-on stays loaded until unload_add_on; code that objects of
// the add-on may still run must not be unloaded under them.
#ifndef _IMAGE_H
#define _IMAGE_H

#include <OS.h>

enum {
	B_SYMBOL_TYPE_DATA = 0x1,
	B_SYMBOL_TYPE_TEXT = 0x2,
	B_SYMBOL_TYPE_ANY = 0x5,
};

// A positive id, or an error: B_ENTRY_NOT_FOUND when there is no such file,
// B_NOT_AN_EXECUTABLE when it is not a loadable shared object.
image_id load_add_on(const char* path);
status_t unload_add_on(image_id image);
status_t get_image_symbol(image_id image, const char* name, int32 symbolType,
	void** location);

#endif // _IMAGE_H
