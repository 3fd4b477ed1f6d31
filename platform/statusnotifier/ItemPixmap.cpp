#include "ItemPixmap.h"

#include <algorithm>

namespace BPrivate {

namespace {

// Fills map with the drawn coordinate that each of its pixels shows, for
// an item `units` long at `scale` in map's length, drawn at drawnScale.
// What fits is centred on the grid of its scale (an odd unit of slack, and
// pixels short of a unit, go to the end), so that a pixmap is the smaller
// ones of its scale's multiples repeated: a host that scales the largest
// down by a whole factor (as waybar and xfce4-panel do, whatever they are
// offered) gets the smaller one exactly. What does not fit keeps its first
// pixel and its last ones.
void
MapAxis(std::vector<int32_t>& map, int32_t units, int32_t scale,
	int32_t drawnScale)
{
	std::fill(map.begin(), map.end(), -1);
	int32_t outer = (int32_t)map.size();
	int32_t inner = units * scale;
	auto source = [&](int32_t content) {
		// Unit content / scale, and the part of it that this pixel covers.
		return content / scale * drawnScale
			+ content % scale * drawnScale / scale;
	};
	if (outer <= 0 || inner <= 0)
		return;
	if (inner <= outer || outer == 1) {
		int32_t to = (outer - inner) / (2 * scale) * scale;
		for (int32_t i = 0; i < std::min(outer, inner); i++) {
			int32_t content = std::max(0, -to) + i;
			map[std::max(0, to) + i] = source(content);
		}
		return;
	}
	map[0] = source(0);
	for (int32_t i = 1; i < outer; i++)
		map[i] = source(inner - outer + i);
}

} // namespace


int32_t
ItemPixmapScale(int32_t side, int32_t width, int32_t height)
{
	int32_t longest = std::max(width, height);
	if (longest <= 0)
		return 1;
	return std::max(1, side / longest);
}


void
PixelArea::Include(const PixelArea& other)
{
	if (other.IsEmpty())
		return;
	if (IsEmpty()) {
		*this = other;
		return;
	}
	left = std::min(left, other.left);
	top = std::min(top, other.top);
	right = std::max(right, other.right);
	bottom = std::max(bottom, other.bottom);
}


void
ItemPixmap::LayOut(int32_t side, int32_t width, int32_t height,
	int32_t drawnScale)
{
	fSide = std::max(0, side);
	fScale = ItemPixmapScale(fSide, width, height);
	fBytes.assign((size_t)fSide * fSide * 4, 0);
	fColumns.resize(fSide);
	fRows.resize(fSide);
	drawnScale = std::max(1, drawnScale);
	MapAxis(fColumns, width, fScale, drawnScale);
	MapAxis(fRows, height, fScale, drawnScale);
}


void
ItemPixmap::Convert(const uint32_t* pixels, int32_t stride,
	const PixelArea& changed)
{
	if (pixels == nullptr || changed.IsEmpty())
		return;
	size_t row = (size_t)fSide * 4;
	for (int32_t y = 0; y < fSide; y++) {
		int32_t sourceRow = fRows[y];
		if (sourceRow < changed.top || sourceRow >= changed.bottom)
			continue;
		const uint32_t* source = pixels + (size_t)sourceRow * stride;
		uint8_t* out = fBytes.data() + (size_t)y * row;
		for (int32_t x = 0; x < fSide; x++) {
			int32_t sourceColumn = fColumns[x];
			if (sourceColumn < changed.left || sourceColumn >= changed.right)
				continue;
			uint32_t value = source[sourceColumn];
			uint8_t* pixel = out + (size_t)x * 4;
			pixel[0] = 0xff;
			pixel[1] = (uint8_t)(value >> 16);
			pixel[2] = (uint8_t)(value >> 8);
			pixel[3] = (uint8_t)value;
		}
	}
}

} // namespace BPrivate
