#include "ItemPixmap.h"

#include <algorithm>

namespace BPrivate {

ItemPixmap
MakeItemPixmap(const uint32_t* pixels, int32_t width, int32_t height,
	int32_t stride, int32_t scale)
{
	ItemPixmap pixmap;
	if (pixels == nullptr || width <= 0 || height <= 0 || scale <= 0)
		return pixmap;
	int32_t side = std::max(width, height);
	pixmap.size = side * scale;
	pixmap.bytes.assign((size_t)pixmap.size * pixmap.size * 4, 0);

	int32_t left = (side - width) / 2;
	int32_t top = (side - height) / 2;
	size_t row = (size_t)pixmap.size * 4;
	for (int32_t y = 0; y < height; y++) {
		const uint32_t* source = pixels + (size_t)y * stride;
		for (int32_t x = 0; x < width; x++) {
			uint32_t value = source[x];
			uint8_t argb[4] = { 0xff, (uint8_t)(value >> 16),
				(uint8_t)(value >> 8), (uint8_t)value };
			for (int32_t dy = 0; dy < scale; dy++) {
				uint8_t* out = pixmap.bytes.data()
					+ (size_t)((top + y) * scale + dy) * row
					+ (size_t)((left + x) * scale) * 4;
				for (int32_t dx = 0; dx < scale; dx++, out += 4)
					std::copy(argb, argb + 4, out);
			}
		}
	}
	return pixmap;
}

} // namespace BPrivate
