/*
 * Infers a square icon's side from its byte count, samples the pixels into an 8-bit bitmap of the
 * wanted size and writes that as a PNG.
 */
#include "IconExport.h"

#include <Bitmap.h>

#include "PngWriter.h"
#include "StatusText.h"

// Larger than any theme asks for, small enough to stay a few megabytes.
static const int kMaxSize = 1024;


bool
ExportIconPng(const std::vector<uint8_t>& icon, int size,
	const std::string& path, std::string* error)
{
	int side = 0;
	while ((size_t)(side + 1) * (side + 1) <= icon.size())
		side++;
	if (side == 0 || (size_t)side * side != icon.size()) {
		*error = "the resource holds " + std::to_string(icon.size())
			+ " bytes, which is no square icon";
		return false;
	}
	// Zero or less asks for the icon's own side, and the limit below applies to that too.
	if (size <= 0)
		size = side;
	if (size > kMaxSize) {
		*error = "size " + std::to_string(size) + " is larger than "
			+ std::to_string(kMaxSize);
		return false;
	}

	BBitmap bitmap(BRect(0, 0, size - 1, size - 1), B_CMAP8);
	uint8* bits = (uint8*)bitmap.Bits();
	for (int y = 0; y < size; y++) {
		// Going from 16 to 24, rows 0 and 1 both read source row 0, and row 23 reads row 15.
		const uint8_t* source = icon.data() + (size_t)(y * side / size) * side;
		for (int x = 0; x < size; x++)
			bits[y * bitmap.BytesPerRow() + x] = source[x * side / size];
	}

	status_t status = BPrivate::WritePng(bitmap, path.c_str());
	if (status != B_OK) {
		*error = "cannot write " + path + ": " + BPrivate::StatusText(status);
		return false;
	}
	return true;
}
