// What the interface kit hands its display: a bitmap's pixels as a
// PixelView, and its colours as the display takes them.
#ifndef _PRIVATE_SURFACE_PIXELS_H
#define _PRIVATE_SURFACE_PIXELS_H

#include <cmath>

#include <Bitmap.h>
#include <GraphicsDefs.h>

#include "Display.h"

namespace BPrivate {

// Empty for a bitmap that is not valid, not of 32-bit pixels, or whose
// rows would not fit in its bits.
inline PixelView
PixelsOf(const BBitmap& bitmap)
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
	return PixelView{bitmap.Bits(), bitmap.BytesPerRow(), bounds};
}


inline SurfaceColor
SurfaceColorOf(rgb_color color)
{
	return SurfaceColor{color.red, color.green, color.blue};
}

} // namespace BPrivate

#endif // _PRIVATE_SURFACE_PIXELS_H
