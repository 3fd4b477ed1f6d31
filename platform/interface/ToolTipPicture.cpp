#include "ToolTipPicture.h"

#include <algorithm>
#include <cmath>

#include <Font.h>
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>

#include "FontEngine.h"
#include "Renderer.h"
#include "ScreenPlacement.h"

namespace BPrivate {

namespace {

// Room between the border and the text.
constexpr int32 kPaddingX = 4;
constexpr int32 kPaddingY = 2;
constexpr int32 kBorder = 1;
// How far below the pointer's hot spot a tip starts, so that a pointer of
// the usual size does not cover it; above the pointer it keeps this far.
constexpr float kBelowPointer = 20;
constexpr float kAbovePointer = 4;
// No tip grows wider than this, whatever its text: the rest is cut.
constexpr int32 kMaxWidth = 800;


std::vector<std::string>
Lines(const std::string& text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (true) {
		size_t end = text.find('\n', start);
		lines.push_back(text.substr(start, end - start));
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	return lines;
}

} // namespace


PixelView
ToolTipPicture::View() const
{
	PixelView view;
	if (pixels.empty())
		return view;
	view.bits = pixels.data();
	view.bytesPerRow = width * scale * 4;
	view.bounds = Bounds();
	view.scale = scale;
	return view;
}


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
	picture.width = std::min(kMaxWidth,
		(int32)std::ceil(textWidth) + 2 * (kPaddingX + kBorder));
	picture.height = (int32)lines.size() * lineHeight
		+ 2 * (kPaddingY + kBorder);
	picture.pixels.assign(
		(size_t)picture.width * scale * picture.height * scale, 0);

	Renderer renderer;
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
		baseline += lineHeight;
	}
	return picture;
}


BRect
PlaceToolTip(BPoint size, BPoint pointer, const std::vector<BRect>& monitors,
	BRect fallback)
{
	BRect monitor = MonitorAt(monitors, pointer, fallback);
	BRect tip(0, 0, size.x - 1, size.y - 1);
	tip.OffsetTo(pointer.x, pointer.y + kBelowPointer);
	if (tip.bottom > monitor.bottom)
		tip.OffsetTo(tip.left, pointer.y - kAbovePointer - size.y);
	if (tip.right > monitor.right)
		tip.OffsetBy(monitor.right - tip.right, 0);
	if (tip.left < monitor.left)
		tip.OffsetBy(monitor.left - tip.left, 0);
	if (tip.top < monitor.top)
		tip.OffsetBy(0, monitor.top - tip.top);
	return tip;
}

} // namespace BPrivate
