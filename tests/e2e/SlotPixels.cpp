/*
 * Judges from a screenshot whether a panel shows the bar unspoilt, and tells in *why what differs.
 * The two whole-scale checks cut the bar out of the screen, let Reduce bring it down to one pixel
 * a unit, have MeterScreen::IsBar read it and then compare the pixels around it with the panel's.
 * ShowsScaledBar cannot reduce a bar of broken scale, so it measures the frame's colour instead.
 * Areas and messages use the screenshot's coordinates unless a message names a slot's or a bar's
 * own.
 */
#include "SlotPixels.h"

#include "MeterPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <png.h>

namespace SlotPixels {

using MeterScreen::Hex;
using MeterScreen::kActive;
using MeterScreen::kBarHeight;
using MeterScreen::kBarWidth;
using MeterScreen::kFrame;
using MeterScreen::kIdle;
using MeterScreen::kInsideRows;

namespace {

std::string
Text(const Area& area)
{
	return std::to_string(area.width) + "x" + std::to_string(area.height)
		+ " at (" + std::to_string(area.x) + ", " + std::to_string(area.y)
		+ ")";
}


// The colour the screenshot shows most among the pixels that count.
template<typename Counts>
uint32
Commonest(const Picture& screen, Area area, Counts counts)
{
	// The map runs in order of colour and only a greater count replaces the best, so the lowest
	// colour wins a tie. When no pixel counts, the result is 0.
	std::map<uint32, int> seen;
	for (int y = area.y; y < area.y + area.height; y++) {
		for (int x = area.x; x < area.x + area.width; x++) {
			if (counts(x, y))
				seen[screen.At(x, y)]++;
		}
	}
	uint32 commonest = 0;
	int most = 0;
	for (const auto& [colour, count] : seen) {
		if (count > most) {
			commonest = colour;
			most = count;
		}
	}
	return commonest;
}

} // namespace


bool
Reduce(const Picture& large, int scale, Picture* small, std::string* why)
{
	// Division drops a remainder: 33 columns at scale 2 give 16, and the last column is not looked
	// at. The scale must be at least 1.
	small->width = large.width / scale;
	small->height = large.height / scale;
	small->pixels.clear();
	for (int y = 0; y < small->height; y++) {
		for (int x = 0; x < small->width; x++) {
			// The block's top left pixel stands for it, and every other one must equal it exactly.
			// On a mismatch *small is left holding the blocks read so far.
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
	// The columns just left and right of the slot are read below, so both must exist: on a screen
	// 640 wide, a slot 24 wide may start at 615 (615 + 24 + 1 = 640) but not at 616.
	if (slot.x < 1 || slot.y < 0 || slot.x + slot.width + 1 > screen.width
		|| slot.y + slot.height > screen.height) {
		*why = "the slot " + Text(slot) + " is not inside the screenshot";
		return false;
	}
	// Cutting a magnified bar could split its blocks, so only a bar at scale 1 may be larger than
	// its slot.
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
	// Changes something at scale 1 alone; above that the slot was just found to hold the whole
	// bar. IsBar then expects the narrower bar. The divisions below put the odd pixel after the
	// bar: 17 pixels of slack are 8 before it and 9 behind.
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

	// Each row is compared with its own neighbours, so a panel whose background changes from top
	// to bottom still passes. Matching one side is enough.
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
ShowsBarInArea(const Picture& screen, Area area, int scale, std::string* why)
{
	int barWidth = kBarWidth * scale, barHeight = kBarHeight * scale;
	int x = -1, y = -1;
	if (!MeterScreen::FindBar(screen, area.x, area.y, area.width, area.height,
			&x, &y, scale)) {
		*why = "no " + std::to_string(barWidth) + "x"
			+ std::to_string(barHeight) + " bar in the panel";
		return false;
	}
	// FindBar only locates the bar; reducing and reading it again yields the reason when a block
	// or a row is wrong.
	Picture bar;
	if (!Reduce(MeterScreen::Crop(screen, x, y, barWidth, barHeight), scale,
			&bar, why))
		return false;
	int used = 0;
	if (!MeterScreen::IsBar(bar, &used, why))
		return false;

	// The panel's own background: what its row through the bar's middle
	// shows most, away from the bar.
	Area middle{ area.x, y + barHeight / 2, area.width, 1 };
	// Leaves out the bar and one bar's width on either side, so that a smear beside it cannot pass
	// for the background. With x = 100 and a bar 16 wide, columns 84 to 131 are not counted.
	uint32 background = Commonest(screen, middle, [&](int column, int) {
		return column < x - barWidth || column >= x + 2 * barWidth;
	});
	// Two pixels around the bar at each side, as far as the screen goes:
	// a host that smears or stretches the bar shows other colours there.
	const int ring = 2;
	for (int row = y - ring; row < y + barHeight + ring; row++) {
		for (int column = x - ring; column < x + barWidth + ring; column++) {
			bool inside = row >= y && row < y + barHeight && column >= x
				&& column < x + barWidth;
			// The ring is clipped to the screen and not to the area, so it may reach pixels beyond
			// the panel's area, and those must show the background as well.
			if (inside || row < 0 || column < 0 || row >= screen.height
				|| column >= screen.width)
				continue;
			if (screen.At(column, row) != background) {
				*why = "around the bar at " + std::to_string(column) + ","
					+ std::to_string(row) + ": " + Hex(screen.At(column, row))
					+ ", not the panel's " + Hex(background);
				return false;
			}
		}
	}
	return true;
}


bool
ShowsScaledBar(const Picture& screen, Area area, int iconHeight,
	std::string* why)
{
	uint32 background = Commonest(screen, area, [](int, int) { return true; });
	// The block: the rows and columns that hold the frame's colour.
	int x0 = area.x + area.width, x1 = -1, y0 = area.y + area.height, y1 = -1;
	// The bounds start inside out, so the first framed pixel sets all four, and x1 stays -1 when
	// there is none.
	for (int row = area.y; row < area.y + area.height; row++) {
		for (int column = area.x; column < area.x + area.width; column++) {
			if (screen.At(column, row) != kFrame)
				continue;
			x0 = std::min(x0, column);
			x1 = std::max(x1, column);
			y0 = std::min(y0, row);
			y1 = std::max(y1, row);
		}
	}
	if (x1 < 0) {
		*why = "nothing of the bar's frame colour in the panel";
		return false;
	}
	// Both bounds are inclusive: rows 7 to 22 make a bar 16 high.
	if (y1 - y0 + 1 != iconHeight) {
		*why = "the bar is " + std::to_string(y1 - y0 + 1) + " high, not "
			+ std::to_string(iconHeight);
		return false;
	}
	uint32 middle = screen.At((x0 + x1) / 2, (y0 + y1) / 2);
	if (middle != kIdle && middle != kActive) {
		*why = "the bar's middle is " + Hex(middle);
		return false;
	}
	// Above and below it, the panel's own background.
	for (int column = x0; column <= x1; column++) {
		// A row outside the area is passed over, so a bar that fills the area's height has nothing
		// to compare there.
		for (int row : { y0 - 1, y1 + 1 }) {
			if (row >= area.y && row < area.y + area.height
				&& screen.At(column, row) != background) {
				*why = "beside the bar at " + std::to_string(column) + ","
					+ std::to_string(row) + ": " + Hex(screen.At(column, row));
				return false;
			}
		}
	}
	return true;
}


bool
WritePng(const std::string& path, const Picture& picture)
{
	std::vector<uint8> bytes;
	bytes.reserve(picture.pixels.size() * 3);
	// A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in the lowest eight: 0x3c5a78
	// becomes 3c, 5a, 78, the order PNG_FORMAT_RGB asks for.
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
	// A row stride of 0 tells libpng that the rows follow each other without padding, so the
	// pixels must number width times height.
	return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0,
			   nullptr)
		!= 0;
}

} // namespace SlotPixels
