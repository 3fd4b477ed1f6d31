// Writes a bitmap to a PNG file, for window snapshots and tests.
//
// B_RGB32 becomes an RGB image (its fourth byte is not alpha), B_RGBA32 an
// RGBA one, B_CMAP8 an RGBA one through system_colors() with
// B_TRANSPARENT_MAGIC_CMAP8 transparent, B_GRAY8 a grey one. The file
// appears whole or not at all: the image goes to a temporary file in the
// same directory, which is renamed over path once complete. Safe to call
// from any thread; the caller keeps the bitmap from changing meanwhile
// (lock its window).
//
// The writer is a module of its own (libbe_png.so, see PlatformModule.h),
// loaded by the first call, so that libpng is mapped only by a process
// that writes a snapshot.
#ifndef _PRIVATE_PNG_WRITER_H
#define _PRIVATE_PNG_WRITER_H

#include <SupportDefs.h>

class BBitmap;

namespace BPrivate {

// B_OK, B_BAD_VALUE for an invalid bitmap or path, B_UNSUPPORTED for a
// colour space it cannot write, B_MISSING_LIBRARY when the module cannot be
// loaded, or an error of the file system.
status_t WritePng(const BBitmap& bitmap, const char* path);

// The module's one entry point: extern "C" PngWriterFunction of ().
using PngWriterFunction = status_t (*)(const BBitmap& bitmap, const char* path);
constexpr const char* kPngWriterModuleFile = "libbe_png.so";
constexpr const char* kPngWriterModuleEntry = "be_png_writer_module";

} // namespace BPrivate

#endif // _PRIVATE_PNG_WRITER_H
