// The meter's bar as tests read it back from a PNG or find it in a larger
// picture (a screenshot of a whole panel); what the bar must look like is
// MeterScreen.h's.
#ifndef METER_PICTURE_H
#define METER_PICTURE_H

#include <string>
#include <vector>

#include <png.h>

#include <SupportDefs.h>

#include "MeterScreen.h"

namespace MeterScreen {

inline bool
ReadPng(const std::string& path, Picture* picture)
{
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return false;
	image.format = PNG_FORMAT_RGB;
	std::vector<uint8> bytes(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
		png_image_free(&image);
		return false;
	}
	picture->width = (int)image.width;
	picture->height = (int)image.height;
	picture->pixels.clear();
	for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
		picture->pixels.push_back(((uint32)bytes[i] << 16)
			| ((uint32)bytes[i + 1] << 8) | bytes[i + 2]);
	}
	return true;
}


// Where the bar's frame, drawn at `scale` (its corners of the colour
// kFrame, kBarWidth x kBarHeight units apart), lies in the picture,
// searching the area (x, y, width, height) row by row; false when nowhere.
inline bool
FindBar(const Picture& picture, int left, int top, int width, int height,
	int* x, int* y, int scale = 1)
{
	int barWidth = kBarWidth * scale, barHeight = kBarHeight * scale;
	for (int row = top;
		 row + barHeight <= top + height && row + barHeight <= picture.height;
		 row++) {
		for (int column = left; column + barWidth <= left + width
			 && column + barWidth <= picture.width;
			 column++) {
			if (picture.At(column, row) != kFrame
				|| picture.At(column + barWidth - 1, row) != kFrame
				|| picture.At(column, row + barHeight - 1) != kFrame
				|| picture.At(column + barWidth - 1, row + barHeight - 1)
					!= kFrame)
				continue;
			*x = column;
			*y = row;
			return true;
		}
	}
	return false;
}


inline Picture
Crop(const Picture& picture, int x, int y, int width, int height)
{
	Picture part;
	part.width = width;
	part.height = height;
	for (int row = y; row < y + height; row++) {
		for (int column = x; column < x + width; column++)
			part.pixels.push_back(picture.At(column, row));
	}
	return part;
}

} // namespace MeterScreen

#endif // METER_PICTURE_H
