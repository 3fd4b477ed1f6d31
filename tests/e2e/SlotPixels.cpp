#include "SlotPixels.h"

#include "MeterPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <png.h>

namespace SlotPixels {

using MeterScreen::Hex;
using MeterScreen::kBarHeight;
using MeterScreen::kInsideRows;

namespace {

std::string
Text(const Area& area)
{
	return std::to_string(area.width) + "x" + std::to_string(area.height)
		+ " at (" + std::to_string(area.x) + ", " + std::to_string(area.y)
		+ ")";
}

} // namespace


bool
Reduce(const Picture& large, int scale, Picture* small, std::string* why)
{
	small->width = large.width / scale;
	small->height = large.height / scale;
	small->pixels.clear();
	for (int y = 0; y < small->height; y++) {
		for (int x = 0; x < small->width; x++) {
			uint32 pixel = large.At(x * scale, y * scale);
			for (int dy = 0; dy < scale; dy++) {
				for (int dx = 0; dx < scale; dx++) {
					if (large.At(x * scale + dx, y * scale + dy) == pixel)
						continue;
					*why = "the " + std::to_string(scale) + "x"
						+ std::to_string(scale) + " block at ("
						+ std::to_string(x) + ", " + std::to_string(y)
						+ ") of the bar is not of one colour";
					return false;
				}
			}
			small->pixels.push_back(pixel);
		}
	}
	return true;
}


bool
ShowsBarOnPanel(const Picture& screen, Area slot, int scale, int barWidth,
	std::string* why)
{
	int width = barWidth * scale;
	int height = kBarHeight * scale;
	if (slot.x < 1 || slot.y < 0 || slot.x + slot.width + 1 > screen.width
		|| slot.y + slot.height > screen.height) {
		*why = "the slot " + Text(slot) + " is not inside the screenshot";
		return false;
	}
	if (scale != 1 && (slot.width < width || slot.height < height)) {
		*why = "the slot " + Text(slot) + " cannot hold the bar at "
			+ std::to_string(scale) + "x";
		return false;
	}
	// In a slot too small for it, the bar shows its first row and column
	// and as many of its last ones as fit: a bar as wide (or high) as the
	// slot.
	width = std::min(width, slot.width);
	height = std::min(height, slot.height);
	barWidth = std::min(barWidth, slot.width);
	Area bar{ slot.x + (slot.width - width) / 2,
		slot.y + (slot.height - height) / 2, width, height };

	Picture units;
	if (!Reduce(MeterScreen::Crop(screen, bar.x, bar.y, width, height), scale,
			&units, why))
		return false;
	int used = -1;
	if (!MeterScreen::IsBar(units, &used, why, barWidth)) {
		*why = "at " + std::to_string(scale) + "x, " + Text(bar) + ": " + *why;
		return false;
	}
	double fraction = MeterScreen::UsedMemory();
	// Memory moves a little between the meter's sample and ours.
	int wanted = (int)(fraction * kInsideRows);
	if (fraction >= 0 && std::abs(used - wanted) > 1) {
		*why = std::to_string(used) + " rows used on the screen, "
			+ std::to_string(wanted) + " by the kernel's count";
		return false;
	}

	for (int y = slot.y; y < slot.y + slot.height; y++) {
		uint32 left = screen.At(slot.x - 1, y);
		uint32 right = screen.At(slot.x + slot.width, y);
		for (int x = slot.x; x < slot.x + slot.width; x++) {
			if (x >= bar.x && x < bar.x + width && y >= bar.y
				&& y < bar.y + height)
				continue;
			uint32 pixel = screen.At(x, y);
			if (pixel == left || pixel == right)
				continue;
			*why = "(" + std::to_string(x - slot.x) + ", "
				+ std::to_string(y - slot.y) + ") of the slot " + Text(slot)
				+ " is " + Hex(pixel) + ", the panel beside it " + Hex(left)
				+ " and " + Hex(right);
			return false;
		}
	}
	return true;
}


bool
WritePng(const std::string& path, const Picture& picture)
{
	std::vector<uint8> bytes;
	bytes.reserve(picture.pixels.size() * 3);
	for (uint32 pixel : picture.pixels) {
		bytes.push_back((pixel >> 16) & 0xff);
		bytes.push_back((pixel >> 8) & 0xff);
		bytes.push_back(pixel & 0xff);
	}
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = (png_uint_32)picture.width;
	image.height = (png_uint_32)picture.height;
	image.format = PNG_FORMAT_RGB;
	return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0,
			   nullptr)
		!= 0;
}

} // namespace SlotPixels
