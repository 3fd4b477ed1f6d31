// Colours, colour spaces, drawing modes and patterns.
#ifndef _GRAPHICS_DEFS_H
#define _GRAPHICS_DEFS_H

#include <SupportDefs.h>

typedef struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	bool operator==(const rgb_color& o) const
	{
		return red == o.red && green == o.green && blue == o.blue
			&& alpha == o.alpha;
	}
	bool operator!=(const rgb_color& o) const { return !(*this == o); }
} rgb_color;

typedef struct pattern {
	uint8 data[8];
} pattern;

extern const pattern B_SOLID_HIGH;
extern const pattern B_SOLID_LOW;
extern const pattern B_MIXED_COLORS;

enum color_space {
	B_NO_COLOR_SPACE = 0x0000,
	B_RGB32 = 0x0008,  // bytes in memory: blue, green, red, unused
	B_RGBA32 = 0x2008, // bytes in memory: blue, green, red, alpha
	B_CMAP8 = 0x0004,
	B_GRAY8 = 0x0002,
};

enum drawing_mode {
	B_OP_COPY,
	B_OP_OVER,
	B_OP_ERASE,
	B_OP_INVERT,
	B_OP_ADD,
	B_OP_SUBTRACT,
	B_OP_BLEND,
	B_OP_MIN,
	B_OP_MAX,
	B_OP_SELECT,
	B_OP_ALPHA,
};

// Index that marks a transparent pixel in a CMAP8 icon.
#define B_TRANSPARENT_MAGIC_CMAP8 255

// The 256-colour system colour map that CMAP8 indexes.
struct color_map {
	int32 id;
	rgb_color color_list[256];
	uint8 inversion_map[256];
	uint8 index_map[32768];
};

const color_map* system_colors();

#endif // _GRAPHICS_DEFS_H
