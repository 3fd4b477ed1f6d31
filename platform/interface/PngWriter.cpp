// libbe's side of the PNG writer: WritePng, answered by the writer module
// once it is loaded on first use.
#include "PngWriter.h"

#include <Bitmap.h>

#include "PlatformModule.h"

namespace BPrivate {

status_t
WritePng(const BBitmap& bitmap, const char* path)
{
	static const PngWriterFunction sWrite = [] {
		using Entry = PngWriterFunction (*)();
		auto entry = reinterpret_cast<Entry>(
			LoadPlatformModule(kPngWriterModuleFile, kPngWriterModuleEntry));
		return entry != nullptr ? entry() : nullptr;
	}();
	if (sWrite == nullptr)
		return B_MISSING_LIBRARY;
	return sWrite(bitmap, path);
}

} // namespace BPrivate
