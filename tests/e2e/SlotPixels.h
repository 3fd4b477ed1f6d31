// What a panel shows in the place it gives a tray item, read from a
// screenshot: the meter's bar at a whole scale, where it is predicted, and
// the panel's own pixels all around it. Shared by the tests that look at
// the meter in real panels, whatever the protocol that put it there
// (XEmbed: the slot is the icon window; a status-notifier host: the area
// its icon takes). Screenshots are written as PNG for a person to look at.
#ifndef SLOT_PIXELS_H
#define SLOT_PIXELS_H

#include <string>

#include <SupportDefs.h>

#include "MeterScreen.h"

namespace SlotPixels {

using MeterScreen::Picture;

// A rectangle of the screen, in pixels.
struct Area {
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
};

// The picture at one pixel per scale x scale block; false (and why) when
// some block is not of one colour: the picture was stretched or smeared.
bool Reduce(const Picture& large, int scale, Picture* small, std::string* why);

// Whether the slot shows the bar barWidth units wide at `scale`, centred
// (the odd pixel of slack after it), as full as the kernel says, and
// around it, on every row, only what the panel shows just beside the slot
// on that row. At scale 1 a slot smaller than the bar shows it cut to the
// slot, its frame whole. `screen` is a screenshot whose (0, 0) is the screen's.
bool ShowsBarOnPanel(const Picture& screen, Area slot, int scale, int barWidth,
	std::string* why);

// Where a host gives no slot of its own to look at (a status-notifier
// host draws the icon itself): whether the area of the screenshot shows
// the bar at `scale`, each unit a square of one colour, and around it, two
// pixels deep, only the colour the panel shows most along the bar's
// middle row.
bool ShowsBarInArea(const Picture& screen, Area area, int scale,
	std::string* why);

// Whether the area shows a block iconHeight high, with the bar's frame
// colour along its top and bottom rows, its idle or active colour in the
// middle and the panel's commonest colour right above and below it: the
// bar as a host shows it scaled by a factor that is not whole.
bool ShowsScaledBar(const Picture& screen, Area area, int iconHeight,
	std::string* why);

// The screenshot as a PNG file; false when it cannot be written.
bool WritePng(const std::string& path, const Picture& picture);

} // namespace SlotPixels

#endif // SLOT_PIXELS_H
