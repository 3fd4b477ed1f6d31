// The pixels of a tray item as a status notifier host takes them: a square
// image, ARGB32 with bytes in network order (A, R, G, B per pixel, rows
// from the top). Hosts scale what they get into a square icon, so a narrow
// item is centred on transparent pixels (its left part gets the odd
// pixel's share less) instead of being handed over as it is and stretched.
#ifndef STATUS_NOTIFIER_ITEM_PIXMAP_H
#define STATUS_NOTIFIER_ITEM_PIXMAP_H

#include <cstdint>
#include <vector>

namespace BPrivate {

struct ItemPixmap {
	int32_t size = 0;           // width and height
	std::vector<uint8_t> bytes; // size * size * 4
	bool operator==(const ItemPixmap&) const = default;
};

// pixels: width by height B_RGB32 values (0x??RRGGBB; what the upper byte
// holds is not looked at: the item is opaque), rows `stride` pixels apart.
// scale >= 1 repeats every pixel scale by scale times (nearest neighbour).
ItemPixmap MakeItemPixmap(const uint32_t* pixels, int32_t width, int32_t height,
	int32_t stride, int32_t scale);

} // namespace BPrivate

#endif // STATUS_NOTIFIER_ITEM_PIXMAP_H
