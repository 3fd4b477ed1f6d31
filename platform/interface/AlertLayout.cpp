#include "AlertLayout.h"

#include <algorithm>
#include <cmath>

namespace BPrivate {

namespace {

// The geometry of an alert window, in pixels.
const float kEdge = 10; // around everything
const float kIconSize = 32;
const float kIconGap = 12;       // between the icon and the text
const float kMaxTextWidth = 420; // longer lines wrap
const float kTextToButtons = 14;
const float kMinWidth = 220;
const float kMinButtonWidth = 75; // B_WIDTH_AS_USUAL
const float kButtonPadding = 12;  // on each side of a label
const float kButtonVerticalPadding = 6;
const float kButtonGap = 10;
// B_OFFSET_SPACING sets the first button apart from the others, so that
// the one that usually undoes something is not next to the default.
const float kOffsetGap = 50;
// How far each alert opens from one already open at the same place.
const float kCascade = 20;


float
WidthOf(const BFont& font, const std::string& text)
{
	return font.StringWidth(text.data(), (int32)text.size());
}


size_t
CharacterLength(const std::string& text, size_t at)
{
	size_t end = at + 1;
	while (end < text.size() && (static_cast<uint8>(text[end]) & 0xC0) == 0x80)
		end++;
	return end - at;
}


// Appends the lines of one paragraph, broken at spaces so that each fits
// in maxWidth; a word wider than that on its own is broken between two
// characters.
void
WrapParagraph(const BFont& font, const std::string& paragraph, float maxWidth,
	std::vector<std::string>* lines)
{
	if (WidthOf(font, paragraph) <= maxWidth) {
		lines->push_back(paragraph);
		return;
	}

	std::string line;
	size_t start = 0;
	while (start <= paragraph.size()) {
		size_t end = paragraph.find(' ', start);
		if (end == std::string::npos)
			end = paragraph.size();
		std::string word = paragraph.substr(start, end - start);
		start = end + 1;

		std::string joined = line.empty() ? word : line + " " + word;
		if (WidthOf(font, joined) <= maxWidth) {
			line = joined;
			continue;
		}
		if (!line.empty())
			lines->push_back(line);
		while (WidthOf(font, word) > maxWidth) {
			// At least one character per line, however narrow the limit.
			size_t cut = CharacterLength(word, 0);
			while (cut < word.size()) {
				size_t next = cut + CharacterLength(word, cut);
				if (font.StringWidth(word.data(), (int32)next) > maxWidth)
					break;
				cut = next;
			}
			lines->push_back(word.substr(0, cut));
			word.erase(0, cut);
		}
		line = word;
	}
	if (!line.empty())
		lines->push_back(line);
}

} // namespace


AlertTextLayout
LayOutAlertText(const BFont& font, const std::string& text, float maxWidth)
{
	AlertTextLayout layout;
	size_t start = 0;
	for (;;) {
		size_t end = text.find('\n', start);
		WrapParagraph(font,
			text.substr(start,
				end == std::string::npos ? std::string::npos : end - start),
			maxWidth, &layout.lines);
		if (end == std::string::npos)
			break;
		start = end + 1;
	}

	// Glyphs reach up to the ascent above their baseline and down to the
	// descent below it; each is rounded out to whole rows on its own, and
	// the line is the sum, so that the rows of one line never run into
	// the next, nor the last line out of the text.
	font_height height;
	font.GetHeight(&height);
	layout.ascent = std::ceil(height.ascent);
	layout.lineHeight = std::max(1.0f,
		layout.ascent + std::ceil(height.descent + height.leading));
	for (const std::string& line : layout.lines)
		layout.width = std::max(layout.width, std::ceil(WidthOf(font, line)));
	layout.height = layout.lineHeight * layout.lines.size();
	return layout;
}


AlertLayout
LayOutAlert(const BFont& font, const std::string& text,
	const std::vector<std::string>& labels, button_width widthMode,
	button_spacing spacing, alert_type type)
{
	AlertLayout layout;
	layout.text = LayOutAlertText(font, text, kMaxTextWidth);

	font_height height;
	font.GetHeight(&height);
	float textLeft = kEdge;
	float topHeight = 0;
	if (type != B_EMPTY_ALERT) {
		layout.icon = BRect(kEdge, kEdge, kEdge + kIconSize - 1,
			kEdge + kIconSize - 1);
		textLeft += kIconSize + kIconGap;
		topHeight = kIconSize;
	}
	float textWidth = layout.text.width;
	float textHeight = layout.text.height;
	layout.textFrame = BRect(textLeft, kEdge, textLeft + textWidth - 1,
		kEdge + textHeight - 1);
	topHeight = std::max(topHeight, textHeight);

	std::vector<float> widths;
	float widest = 0;
	for (const std::string& label : labels) {
		widths.push_back(std::ceil(WidthOf(font, label)) + 2 * kButtonPadding);
		widest = std::max(widest, widths.back());
	}
	float row = 0;
	for (size_t i = 0; i < widths.size(); i++) {
		if (widthMode == B_WIDTH_AS_USUAL)
			widths[i] = std::max(widths[i], kMinButtonWidth);
		else if (widthMode == B_WIDTH_FROM_WIDEST)
			widths[i] = widest;
		row += widths[i];
		if (i > 0)
			row += i == 1 && spacing == B_OFFSET_SPACING ? kOffsetGap
														 : kButtonGap;
	}
	float buttonHeight = std::ceil(height.ascent) + std::ceil(height.descent)
		+ 2 * kButtonVerticalPadding;

	layout.width = std::max(
		{ kMinWidth, textLeft + textWidth + kEdge, kEdge + row + kEdge });
	float buttonTop = kEdge + topHeight + kTextToButtons;
	layout.height = buttonTop + buttonHeight + kEdge;

	// From the right, where the default button sits.
	layout.buttons.resize(widths.size());
	float right = layout.width - kEdge;
	for (size_t i = widths.size(); i-- > 0;) {
		layout.buttons[i] = BRect(right - widths[i], buttonTop, right - 1,
			buttonTop + buttonHeight - 1);
		right -= widths[i]
			+ (i == 1 && spacing == B_OFFSET_SPACING ? kOffsetGap : kButtonGap);
	}
	return layout;
}


BPoint
PlaceAlert(BRect screen, float width, float height,
	const std::vector<BPoint>& openCorners)
{
	BPoint corner(
		std::max(screen.left,
			screen.left + std::floor((screen.Width() + 1 - width) / 2)),
		std::max(screen.top,
			screen.top + std::floor((screen.Height() + 1 - height) / 2)));
	// Each step lands on a new place, so this ends after at most one step
	// per open alert.
	for (size_t step = 0; step <= openCorners.size(); step++) {
		bool taken = std::find(openCorners.begin(), openCorners.end(), corner)
			!= openCorners.end();
		if (!taken)
			break;
		BPoint next = corner + BPoint(kCascade, kCascade);
		// Back to the top left of the screen rather than off its edge.
		if (next.x + width - 1 > screen.right)
			next.x = screen.left;
		if (next.y + height - 1 > screen.bottom)
			next.y = screen.top;
		corner = next;
	}
	return corner;
}

} // namespace BPrivate
