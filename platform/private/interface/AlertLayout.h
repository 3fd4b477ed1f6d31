// Where everything of an alert window goes, worked out from the font's
// widths and heights alone: the lines of its text, the badge, the buttons,
// the window's size, and where on the screen a new alert opens. Pure
// functions, no window needed.
#ifndef _PRIVATE_ALERT_LAYOUT_H
#define _PRIVATE_ALERT_LAYOUT_H

#include <string>
#include <vector>

#include <Font.h>
#include <InterfaceDefs.h>
#include <Rect.h>

namespace BPrivate {

// The text in lines of whole pixels: line i has its baseline at
// Baseline(i) from the top, and every row its glyphs may touch, from the
// tallest ascender to the lowest descender, lies within height.
struct AlertTextLayout {
	std::vector<std::string> lines;
	float ascent = 0;     // whole pixels above the first baseline
	float lineHeight = 1; // whole pixels from one baseline to the next
	float width = 1;      // of the widest line, rounded up
	float height = 1;

	float Baseline(size_t line) const { return ascent + line * lineHeight; }
};

// Every '\n' starts a line, an empty one included; a line wider than
// maxWidth is broken at spaces, and a word wider than that on its own
// between two characters.
AlertTextLayout LayOutAlertText(const BFont& font, const std::string& text,
	float maxWidth);

// The whole window, in window coordinates.
struct AlertLayout {
	AlertTextLayout text;
	BRect icon; // not valid when the alert shows no badge
	BRect textFrame;
	std::vector<BRect> buttons;
	float width = 0; // the window's size in pixels
	float height = 0;
};

AlertLayout LayOutAlert(const BFont& font, const std::string& text,
	const std::vector<std::string>& labels, button_width widthMode,
	button_spacing spacing, alert_type type);

// The top left corner of a new alert width by height pixels: centred on
// the screen, then moved down and right past the corner of every alert
// already open there, so that alerts never hide one another exactly.
// Kept on the screen as long as it fits.
BPoint PlaceAlert(BRect screen, float width, float height,
	const std::vector<BPoint>& openCorners);

} // namespace BPrivate

#endif // _PRIVATE_ALERT_LAYOUT_H
