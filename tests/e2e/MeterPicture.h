// The meter's bar as tests read it back (from the screen, from a PNG) and
// what it must look like: a frame around an idle part over a used part,
// with at most one blended row between them.
#ifndef METER_PICTURE_H
#define METER_PICTURE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <SupportDefs.h>

#include "X11TestKit.h"

namespace meterpicture {

using X11TestKit::XProbe;

// The meter's default look: a 9 by 16 bar in these colours.
inline constexpr int kBarWidth = 9;
inline constexpr int kBarHeight = 16;
inline constexpr uint32 kFrame = 0x202020;
inline constexpr uint32 kIdle = 0x202040;
inline constexpr uint32 kActive = 0x6eb4ff;
// The bar's inside has this many rows, each worth 1/14 of the memory.
inline constexpr int kInsideRows = kBarHeight - 2;


// A block of pixels as 0xRRGGBB, row by row.
struct Picture {
	int width = 0;
	int height = 0;
	std::vector<uint32> pixels;

	uint32 At(int x, int y) const { return pixels[y * width + x]; }
	bool operator==(const Picture&) const = default;
};


inline std::string
Hex(uint32 pixel)
{
	char text[16];
	snprintf(text, sizeof(text), "%06x", pixel);
	return text;
}


inline Picture
ScreenPicture(XProbe& probe, int x, int y, int width, int height)
{
	Picture picture;
	XImage* image = XGetImage(probe.Connection(), probe.Root(), x, y,
		width, height, AllPlanes, ZPixmap);
	if (image == nullptr)
		return picture;
	picture.width = width;
	picture.height = height;
	for (int row = 0; row < height; row++) {
		for (int column = 0; column < width; column++) {
			picture.pixels.push_back(
				(uint32)XGetPixel(image, column, row) & 0xffffff);
		}
	}
	XDestroyImage(image);
	return picture;
}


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
		picture->pixels.push_back(
			((uint32)bytes[i] << 16) | ((uint32)bytes[i + 1] << 8)
			| bytes[i + 2]);
	}
	return true;
}


// The bar with `used` rows in the active colour and, when there are any,
// the row above them in `blended`; the rest of the inside is idle, except
// that with no used row the lowest inside row keeps the frame colour.
inline Picture
Bar(int used, uint32 blended)
{
	Picture bar;
	bar.width = kBarWidth;
	bar.height = kBarHeight;
	bar.pixels.assign(kBarWidth * kBarHeight, kFrame);
	for (int row = 1; row <= kInsideRows; row++) {
		uint32 colour;
		if (row > kInsideRows - used)
			colour = kActive;
		else if (used > 0 && row == kInsideRows - used)
			colour = blended;
		else if (used == 0 && row == kInsideRows)
			colour = kFrame;
		else
			colour = kIdle;
		for (int column = 1; column < kBarWidth - 1; column++)
			bar.pixels[row * kBarWidth + column] = colour;
	}
	return bar;
}


inline bool
Between(uint32 value, uint32 a, uint32 b)
{
	for (int shift = 0; shift < 24; shift += 8) {
		uint32 v = (value >> shift) & 0xff;
		uint32 low = std::min((a >> shift) & 0xff, (b >> shift) & 0xff);
		uint32 high = std::max((a >> shift) & 0xff, (b >> shift) & 0xff);
		if (v < low || v > high)
			return false;
	}
	return true;
}


// Whether the picture is a bar the meter paints for some sample, and how
// many of its rows show used memory.
inline bool
IsBar(const Picture& picture, int* used, std::string* why)
{
	if (picture.width != kBarWidth || picture.height != kBarHeight) {
		*why = "not " + std::to_string(kBarWidth) + "x"
			+ std::to_string(kBarHeight);
		return false;
	}
	// At most all but one row is active: the top inside row is at least
	// the blended one.
	for (int rows = 0; rows < kInsideRows; rows++) {
		uint32 blended = rows > 0 ? picture.At(1, kInsideRows - rows) : 0;
		if (rows > 0 && !Between(blended, kIdle, kActive))
			continue;
		if (picture == Bar(rows, blended)) {
			*used = rows;
			return true;
		}
	}
	std::string text = "no bar: rows (column 0 | 1 | 8)";
	for (int row = 0; row < picture.height; row++) {
		text += "\n  " + std::to_string(row) + ": "
			+ Hex(picture.At(0, row)) + " " + Hex(picture.At(1, row)) + " "
			+ Hex(picture.At(kBarWidth - 1, row));
	}
	*why = text;
	return false;
}


// Where a block of the colour `frame` with the bar's size lies in the
// picture, searching the area (x, y, width, height); false when nowhere.
inline bool
FindBar(const Picture& picture, int left, int top, int width, int height,
	int* x, int* y)
{
	for (int row = top; row + kBarHeight <= top + height
			&& row + kBarHeight <= picture.height; row++) {
		for (int column = left; column + kBarWidth <= left + width
				&& column + kBarWidth <= picture.width; column++) {
			if (picture.At(column, row) != kFrame
				|| picture.At(column + kBarWidth - 1, row) != kFrame
				|| picture.At(column, row + kBarHeight - 1) != kFrame
				|| picture.At(column + kBarWidth - 1, row + kBarHeight - 1)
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

} // namespace meterpicture

#endif // METER_PICTURE_H
