// Parts of the platform that live in libraries of their own beside
// libbe.so and are loaded the first time they are needed, so that a
// program that never uses them never maps them, nor what they need in
// turn: the font engine (FreeType, fontconfig), the PNG writer (libpng) and
// the monitors' reader (RandR).
// A meter that draws no text, takes no snapshot and places no window
// carries none of them.
//
// A module is looked for only in the directory libbe.so was loaded from,
// by its file name: nothing in the environment decides what gets loaded.
#ifndef _PRIVATE_PLATFORM_MODULE_H
#define _PRIVATE_PLATFORM_MODULE_H

namespace BPrivate {

// The entry point `symbol` of the module `file` ("libbe_fonts.so"), loaded
// on the first call and kept for the life of the process. Null when the
// module cannot be loaded or lacks the symbol; the reason goes to stderr.
// Callers keep the answer: each call looks it up again.
void* LoadPlatformModule(const char* file, const char* symbol);

} // namespace BPrivate

#endif // _PRIVATE_PLATFORM_MODULE_H
