// What the interface kit hands its display: a bitmap's pixels as a
// PixelView, and its colours as the display takes them.
#ifndef _PRIVATE_SURFACE_PIXELS_H
#define _PRIVATE_SURFACE_PIXELS_H

#include <cmath>

#include <Bitmap.h>
#include <GraphicsDefs.h>

#include "Display.h"

namespace BPrivate {

// A bitmap whose every `scale` x `scale` pixels make one window unit (a
// window's backing at the display's scale). Empty for a bitmap that is not
// valid, not of 32-bit pixels, smaller than one unit, or whose rows would
// not fit in its bits.
inline PixelView
PixelsOf(const BBitmap& bitmap, int32 scale = 1)
{
	if (!bitmap.IsValid()
		|| (bitmap.ColorSpace() != B_RGB32 && bitmap.ColorSpace() != B_RGBA32))
		return PixelView();
	BRect bounds = bitmap.Bounds();
	float width = std::ceil(bounds.Width()) + 1;
	float height = std::ceil(bounds.Height()) + 1;
	if (!(width >= 1 && height >= 1)
		|| (double)bitmap.BytesPerRow() < (double)width * 4
		|| (double)bitmap.BytesPerRow() * height > (double)bitmap.BitsLength())
		return PixelView();
	if (scale < 1)
		scale = 1;
	float columns = std::floor(width / scale);
	float rows = std::floor(height / scale);
	if (columns < 1 || rows < 1)
		return PixelView();
	float left = std::floor(bounds.left / scale);
	float top = std::floor(bounds.top / scale);
	return PixelView{ bitmap.Bits(), bitmap.BytesPerRow(),
		BRect(left, top, left + columns - 1, top + rows - 1), scale };
}


inline SurfaceColor
SurfaceColorOf(rgb_color color)
{
	return SurfaceColor{ color.red, color.green, color.blue };
}

} // namespace BPrivate

#endif // _PRIVATE_SURFACE_PIXELS_H
