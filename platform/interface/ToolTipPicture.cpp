/*
 * Draws the text of a tool tip into a pixel buffer of its own, with no window or view involved.
 * The text is split at newlines and measured with the plain font at normal size, and the picture's
 * size follows from that. A local renderer then paints background, border and glyphs into the
 * buffer at the requested scale. Loading the library registers the drawing function, so
 * be_plain_font has to be set only by the time a tip is drawn.
 */
#include "ToolTipPicture.h"

#include <algorithm>
#include <cmath>

#include <Font.h>
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>

#include "FontEngine.h"
#include "Renderer.h"
#include "SurfacePixels.h"

namespace BPrivate {

namespace {

// Room between the border and the text.
constexpr int32 kPaddingX = 4;
constexpr int32 kPaddingY = 2;
constexpr int32 kBorder = 1;
// No tip grows wider than this, whatever its text: the rest is cut.
constexpr int32 kMaxWidth = 800;


std::vector<std::string>
Lines(const std::string& text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (true) {
		size_t end = text.find('\n', start);
		// At the last line end is npos, and substr cuts the huge count to what remains. Empty text
		// gives one empty line, and "a\n" gives "a" and an empty line.
		lines.push_back(text.substr(start, end - start));
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	return lines;
}

} // namespace


ToolTipPicture
DrawToolTip(const std::string& text, int32 scale)
{
	scale = std::clamp<int32>(scale, 1, 8);
	const BFont& font = *be_plain_font;
	font_height height;
	FontGetHeight(font, &height);
	int32 lineHeight = std::max<int32>(1,
		(int32)std::ceil(height.ascent + height.descent + height.leading));

	std::vector<std::string> lines = Lines(text);
	float textWidth = 0;
	for (const std::string& line : lines) {
		textWidth = std::max(textWidth,
			FontStringWidth(font, line.c_str(), (int32)line.size()));
	}

	ToolTipPicture picture;
	picture.scale = scale;
	picture.background = SurfaceColorOf(ui_color(B_TOOL_TIP_BACKGROUND_COLOR));
	// Sizes are in unscaled units: a text 50.3 wide gives 51 + 2 * (4 + 1) = 61.
	picture.width = std::min(kMaxWidth,
		(int32)std::ceil(textWidth) + 2 * (kPaddingX + kBorder));
	picture.height = (int32)lines.size() * lineHeight
		+ 2 * (kPaddingY + kBorder);
	picture.pixels.assign(
		(size_t)picture.width * scale * picture.height * scale, 0);

	Renderer renderer;
	// The target is measured in real pixels of four bytes, while the clip below stays in units
	// with inclusive edges.
	renderer.SetTarget((uint8*)picture.pixels.data(), picture.width * scale * 4,
		picture.width * scale, picture.height * scale, scale);
	renderer.SetClip(PixelRect{ 0, 0, picture.width - 1, picture.height - 1 });
	renderer.SetDrawingMode(B_OP_COPY);
	rgb_color background = ui_color(B_TOOL_TIP_BACKGROUND_COLOR);
	BRect bounds = picture.Bounds();
	renderer.SetHighColor(background);
	renderer.FillRect(bounds, B_SOLID_HIGH);
	renderer.SetHighColor(tint_color(background, B_DARKEN_4_TINT));
	renderer.StrokeRect(bounds, B_SOLID_HIGH);

	// Inside the border only, however long a line is.
	renderer.SetClip(PixelRect{ kBorder, kBorder, picture.width - 1 - kBorder,
		picture.height - 1 - kBorder });
	renderer.SetHighColor(ui_color(B_TOOL_TIP_TEXT_COLOR));
	BFont scaled(font);
	scaled.SetSize(font.Size() * scale);
	float x = kBorder + kPaddingX;
	float baseline = kBorder + kPaddingY + std::ceil(height.ascent);
	for (const std::string& line : lines) {
		FontRenderString(scaled, line.c_str(), (int32)line.size(), x * scale,
			baseline * scale, [&renderer](const GlyphCoverage& glyph) {
				renderer.BlendCoverage(glyph.left, glyph.top, glyph.width,
					glyph.height, glyph.pitch, glyph.alpha);
			});
		// Both the first baseline and lineHeight are whole numbers, so lines never start between
		// units.
		baseline += lineHeight;
	}
	return picture;
}


namespace {

// The display's tips are drawn here from the moment libbe is loaded.
const bool sRegistered = [] {
	RegisterToolTipDrawer(DrawToolTip);
	return true;
}();

} // namespace

} // namespace BPrivate
