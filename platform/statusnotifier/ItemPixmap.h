// The pixels of a tray item as a status notifier host takes them: square
// images, ARGB32 with bytes in network order (A, R, G, B per pixel, rows
// from the top), one for each size a host is likely to want. A host
// scales the one it picks to its icon size, so each holds the item at the
// largest whole scale that fits it entirely, centred on transparent
// pixels: at the host's own size the item shows pixel for pixel, never
// stretched or smeared; a host that takes the largest and scales it down
// by a whole factor gets the same. (Where no whole factor leads to the
// host's size, hosts that look the item up by name get the pixmap of
// their size from the item's icon theme, ItemIconTheme.h.) An item larger
// than a size even at scale 1 is cut just inside its first edge, so that
// its frame stays whole (as small X11 trays show it).
//
// A pixmap is laid out once for an item's size and the scale it is drawn
// at (allocating), and then converts only the drawn pixels that changed
// (allocating nothing).
#ifndef STATUS_NOTIFIER_ITEM_PIXMAP_H
#define STATUS_NOTIFIER_ITEM_PIXMAP_H

#include <cstdint>
#include <span>
#include <vector>

namespace BPrivate {

// The sides of the pixmaps handed to hosts: the icon sizes of panels at
// scale 1 and 2, up to the largest a host is likely to draw.
inline constexpr int32_t kItemPixmapSizes[] = { 16, 20, 22, 24, 28, 32, 40, 48,
	64 };

// The whole scale at which an item width by height units shows in a pixmap
// `side` pixels square: the largest at which it fits, 1 when none does.
int32_t ItemPixmapScale(int32_t side, int32_t width, int32_t height);

// Drawn pixels (device pixels of the item as the window drew it), from
// left to right - 1 and top to bottom - 1.
struct PixelArea {
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;

	bool IsEmpty() const { return left >= right || top >= bottom; }
	void Include(const PixelArea& other);
};

class ItemPixmap {
public:
	// For an item width by height units drawn at drawnScale device pixels
	// per unit; every pixel transparent until Convert.
	void LayOut(int32_t side, int32_t width, int32_t height,
		int32_t drawnScale);

	// Takes the drawn pixels of `changed` into the pixmap. pixels holds
	// the whole drawn item, B_RGB32 values (0x??RRGGBB: the upper byte is
	// not looked at, the item is opaque), rows `stride` pixels apart.
	void Convert(const uint32_t* pixels, int32_t stride,
		const PixelArea& changed);

	int32_t Side() const { return fSide; }
	int32_t Scale() const { return fScale; }
	std::span<const uint8_t> Bytes() const { return fBytes; }

private:
	int32_t fSide = 0;
	int32_t fScale = 0;
	std::vector<uint8_t> fBytes; // fSide * fSide * 4
	// The drawn column (row) each column (row) of the pixmap shows; -1
	// where it is transparent.
	std::vector<int32_t> fColumns;
	std::vector<int32_t> fRows;
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_ITEM_PIXMAP_H
