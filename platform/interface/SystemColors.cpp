// The system colour map that CMAP8 pixels index. Ours is laid out for
// arithmetic rather than taste:
//   0 - 31     greys from black to white in even steps
//   32 - 247   a 6x6x6 colour cube, 32 + 36 * r + 6 * g + b, each channel in
//              steps of 51 (0, 51, ..., 255)
//   248 - 254  colours the built-in icons draw with (the meter's frame, free
//              and used parts, a highlight, board green, gold, chip body)
//   255        B_TRANSPARENT_MAGIC_CMAP8, holding B_TRANSPARENT_COLOR
// index_map takes a 15-bit colour (red << 10 | green << 5 | blue, five bits
// each) to the index of the nearest colour other than the transparent one;
// inversion_map takes an index to the nearest index of its inverse.
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>

#include <mutex>

namespace {

const int kGreyCount = 32;
const int kCubeBase = 32;
const int kCubeSide = 6;
const int kCubeStep = 51;
const int kExtraBase = kCubeBase + kCubeSide * kCubeSide * kCubeSide;

const rgb_color kExtraColors[] = {
	{ 0x20, 0x20, 0x20, 255 }, // 248 frame
	{ 0x20, 0x20, 0x40, 255 }, // 249 free part
	{ 0x6e, 0xb4, 0xff, 255 }, // 250 used part
	{ 0xb4, 0xdc, 0xff, 255 }, // 251 highlight of the used part
	{ 0x1e, 0x5a, 0x32, 255 }, // 252 board green
	{ 0xd4, 0xa0, 0x17, 255 }, // 253 gold contacts
	{ 0x30, 0x30, 0x38, 255 }, // 254 chip body
};
static_assert(kExtraBase + sizeof(kExtraColors) / sizeof(kExtraColors[0])
	== B_TRANSPARENT_MAGIC_CMAP8);


int
Distance(const rgb_color& a, int red, int green, int blue)
{
	int dr = a.red - red;
	int dg = a.green - green;
	int db = a.blue - blue;
	return dr * dr + dg * dg + db * db;
}


// The cube is separable, so its nearest point is each channel rounded to
// its nearest step; only the greys and the extras need a search. Among
// equals the lowest index wins, which keeps the map the same on every
// machine.
uint8
NearestIndex(const color_map& map, int red, int green, int blue)
{
	int cube = kCubeBase
		+ kCubeSide * kCubeSide * ((red + kCubeStep / 2) / kCubeStep)
		+ kCubeSide * ((green + kCubeStep / 2) / kCubeStep)
		+ (blue + kCubeStep / 2) / kCubeStep;

	int best = 0;
	int bestDistance = Distance(map.color_list[0], red, green, blue);
	auto consider = [&](int index) {
		int distance = Distance(map.color_list[index], red, green, blue);
		if (distance < bestDistance
			|| (distance == bestDistance && index < best)) {
			best = index;
			bestDistance = distance;
		}
	};
	for (int i = 1; i < kGreyCount; i++)
		consider(i);
	consider(cube);
	for (int i = kExtraBase; i < B_TRANSPARENT_MAGIC_CMAP8; i++)
		consider(i);
	return uint8(best);
}


void
BuildMap(color_map& map)
{
	map.id = 0;
	for (int i = 0; i < kGreyCount; i++) {
		uint8 level = uint8(
			(i * 255 + (kGreyCount - 1) / 2) / (kGreyCount - 1));
		map.color_list[i] = { level, level, level, 255 };
	}
	for (int r = 0; r < kCubeSide; r++) {
		for (int g = 0; g < kCubeSide; g++) {
			for (int b = 0; b < kCubeSide; b++) {
				map.color_list[kCubeBase + r * 36 + g * 6 + b] = {
					uint8(r * kCubeStep), uint8(g * kCubeStep),
					uint8(b * kCubeStep), 255
				};
			}
		}
	}
	int index = kExtraBase;
	for (const rgb_color& color : kExtraColors)
		map.color_list[index++] = color;
	map.color_list[B_TRANSPARENT_MAGIC_CMAP8] = B_TRANSPARENT_COLOR;

	for (int c = 0; c < 32768; c++) {
		int red = (c >> 10) & 0x1f;
		int green = (c >> 5) & 0x1f;
		int blue = c & 0x1f;
		map.index_map[c] = NearestIndex(map, (red << 3) | (red >> 2),
			(green << 3) | (green >> 2), (blue << 3) | (blue >> 2));
	}
	for (int i = 0; i < B_TRANSPARENT_MAGIC_CMAP8; i++) {
		const rgb_color& color = map.color_list[i];
		map.inversion_map[i] = NearestIndex(map, 255 - color.red,
			255 - color.green, 255 - color.blue);
	}
	map.inversion_map[B_TRANSPARENT_MAGIC_CMAP8] = B_TRANSPARENT_MAGIC_CMAP8;
}

} // namespace


const color_map*
system_colors()
{
	// Built on first use: most programs never draw an indexed pixel.
	static color_map sMap;
	static std::once_flag sBuilt;
	std::call_once(sBuilt, [] { BuildMap(sMap); });
	return &sMap;
}
