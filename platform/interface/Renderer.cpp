/*
 * Draws shapes, glyph coverage and bitmaps into a caller's buffer of four bytes per pixel, stored
 * blue, green, red, alpha. Shapes arrive in units, are moved by the origin, turned into inclusive
 * pixel rectangles by ToPixels, cut to fPixelClip and written row by row through Span, which
 * applies pattern and drawing mode. SetTarget comes first, as drawing without a buffer does
 * nothing. What was drawn gathers in fDirty, in units, until TakeDirty hands it over and starts
 * afresh.
 */
#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <Bitmap.h>
#include <InterfaceDefs.h>

namespace BPrivate {

namespace {

// Far beyond any bitmap, small enough that sums of two stay in an int32.
constexpr float kCoordinateLimit = 1 << 28;
// Lines longer than this are cut to the clip first, so that a stray
// coordinate never walks millions of pixels that are all clipped away.
constexpr int32 kLongLine = 4096;
// No screen is denser than this many pixels per unit.
constexpr int32 kMaxScale = 8;


// Rounds down rather than towards zero, so -0.5 lands on pixel -1 and not on 0 beside it. The
// clamp comes before the cast because converting a float outside the int32 range is undefined.
int32
ToPixel(float value)
{
	if (std::isnan(value))
		return 0;
	value = std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
	return (int32)std::floor(value);
}


inline uint8
Mix(uint32 source, uint32 dest, uint32 alpha)
{
	// The 127 rounds to the nearest value for the division by 255. Source 200 over 100 at alpha
	// 128 gives (25600 + 12700 + 127) / 255 = 150.
	return (uint8)((source * alpha + dest * (255 - alpha) + 127) / 255);
}


inline void
Write(uint8* pixel, rgb_color c)
{
	pixel[0] = c.blue;
	pixel[1] = c.green;
	pixel[2] = c.red;
	pixel[3] = c.alpha;
}


inline void
Blend(uint8* pixel, rgb_color c, uint32 alpha)
{
	if (alpha == 0)
		return;
	if (alpha == 255) {
		Write(pixel, c);
		// Here alpha may be glyph coverage rather than the colour's own alpha, so the pixel is
		// made opaque whatever c.alpha holds.
		pixel[3] = 255;
		return;
	}
	pixel[0] = Mix(c.blue, pixel[0], alpha);
	pixel[1] = Mix(c.green, pixel[1], alpha);
	pixel[2] = Mix(c.red, pixel[2], alpha);
	// Coverage adds up: alpha 128 over a pixel of 128 gives 128 + 64 = 192.
	pixel[3] = (uint8)(alpha + (pixel[3] * (255 - alpha) + 127) / 255);
}


inline uint32
Brightness(uint32 red, uint32 green, uint32 blue)
{
	// A weighted sum for comparing two colours; it runs up to 2550 and is not a byte.
	return red * 3 + green * 6 + blue;
}


// One pixel of a drawing mode. isHigh says whether the pattern picks the
// high colour for this pixel.
inline void
Apply(uint8* pixel, drawing_mode mode, bool isHigh, rgb_color high,
	rgb_color low)
{
	rgb_color c = isHigh ? high : low;
	switch (mode) {
		case B_OP_COPY:
			Write(pixel, c);
			break;
		case B_OP_OVER:
			if (isHigh)
				Blend(pixel, high, high.alpha);
			break;
		case B_OP_ERASE:
			if (isHigh)
				Write(pixel, low);
			break;
		case B_OP_INVERT:
			if (isHigh) {
				pixel[0] = 255 - pixel[0];
				pixel[1] = 255 - pixel[1];
				pixel[2] = 255 - pixel[2];
			}
			break;
		case B_OP_ADD:
			// The addition happens in int, so 200 + 100 is 300 and stops at 255 instead of
			// wrapping to 44. This mode leaves the alpha byte as it is, as do invert, subtract and
			// blend.
			pixel[0] = (uint8)std::min(255, pixel[0] + c.blue);
			pixel[1] = (uint8)std::min(255, pixel[1] + c.green);
			pixel[2] = (uint8)std::min(255, pixel[2] + c.red);
			break;
		case B_OP_SUBTRACT:
			pixel[0] = (uint8)std::max(0, pixel[0] - c.blue);
			pixel[1] = (uint8)std::max(0, pixel[1] - c.green);
			pixel[2] = (uint8)std::max(0, pixel[2] - c.red);
			break;
		case B_OP_BLEND:
			pixel[0] = (uint8)((pixel[0] + c.blue + 1) / 2);
			pixel[1] = (uint8)((pixel[1] + c.green + 1) / 2);
			pixel[2] = (uint8)((pixel[2] + c.red + 1) / 2);
			break;
		case B_OP_MIN:
			if (Brightness(c.red, c.green, c.blue)
				< Brightness(pixel[2], pixel[1], pixel[0]))
				Write(pixel, c);
			break;
		case B_OP_MAX:
			if (Brightness(c.red, c.green, c.blue)
				> Brightness(pixel[2], pixel[1], pixel[0]))
				Write(pixel, c);
			break;
		case B_OP_SELECT:
			// Swaps the two colours where the pattern is set.
			if (!isHigh)
				break;
			// A pixel that has neither of the two colours stays unchanged. Alpha is not compared.
			if (pixel[2] == high.red && pixel[1] == high.green
				&& pixel[0] == high.blue)
				Write(pixel, low);
			else if (pixel[2] == low.red && pixel[1] == low.green
				&& pixel[0] == low.blue)
				Write(pixel, high);
			break;
		case B_OP_ALPHA:
			Blend(pixel, c, c.alpha);
			break;
	}
}

} // namespace


PixelRect
PixelRect::Intersect(const PixelRect& other) const
{
	// Rectangles that don't meet come out with right < left or bottom < top, so callers test for
	// emptiness before using the result.
	PixelRect result;
	result.left = std::max(left, other.left);
	result.top = std::max(top, other.top);
	result.right = std::min(right, other.right);
	result.bottom = std::min(bottom, other.bottom);
	return result;
}


PixelRect
PixelRect::Union(const PixelRect& other) const
{
	// An empty rectangle is left out, or its edges would stretch the result.
	if (IsEmpty())
		return other;
	if (other.IsEmpty())
		return *this;
	PixelRect result;
	result.left = std::min(left, other.left);
	result.top = std::min(top, other.top);
	result.right = std::max(right, other.right);
	result.bottom = std::max(bottom, other.bottom);
	return result;
}


BRect
PixelRect::ToRect() const
{
	return BRect(left, top, right, bottom);
}


PixelRect
PixelRect::FromRect(BRect rect)
{
	PixelRect result;
	if (std::isnan(rect.left) || std::isnan(rect.top) || std::isnan(rect.right)
		|| std::isnan(rect.bottom))
		return result;
	// The edges are inclusive: 0 to 9 covers ten pixels.
	result.left = ToPixel(rect.left);
	result.top = ToPixel(rect.top);
	result.right = ToPixel(rect.right);
	result.bottom = ToPixel(rect.bottom);
	return result;
}


Renderer::Renderer() :
	fBits(nullptr),
	fBytesPerRow(0),
	fWidth(0),
	fHeight(0),
	fScale(1),
	fHigh{ 0, 0, 0, 255 },
	fLow{ 255, 255, 255, 255 },
	fMode(B_OP_COPY),
	fPenSize(1.0f)
{
}


void
Renderer::SetTarget(uint8* bits, int32 bytesPerRow, int32 width, int32 height,
	int32 scale)
{
	if (bits == nullptr || width <= 0 || height <= 0
		|| bytesPerRow < width * 4) {
		// A target that can't be drawn to becomes a null one of size zero, which the drawing
		// methods test for. The clip then ends at -1 and is empty too.
		bits = nullptr;
		width = height = 0;
	}
	fBits = bits;
	fBytesPerRow = bytesPerRow;
	fWidth = width;
	fHeight = height;
	fScale = std::clamp<int32>(scale, 1, kMaxScale);
	// Cuts the present clip to the new target. It can shrink here but not grow, so moving to a
	// larger target takes a SetClip of its own to reach the added area.
	SetClip(fClip);
}


void
Renderer::SetClip(const PixelRect& clip)
{
	PixelRect target;
	target.left = 0;
	target.top = 0;
	// Counts whole units only. A target 101 pixels wide at scale 2 ends at unit 49, which is pixel
	// 99, so the odd last column is outside the clip.
	target.right = fWidth / fScale - 1;
	target.bottom = fHeight / fScale - 1;
	fClip = clip.Intersect(target);
	// Both forms of the clip change together: spans are cut in pixels, long lines in units.
	fPixelClip = ToPixels(fClip);
}


PixelRect
Renderer::ToPixels(const PixelRect& units) const
{
	if (fScale == 1 || units.IsEmpty())
		return units;
	// Units reach 2^28 either way (ToPixel): in 64 bits, then cut to
	// what an int32 holds, which is beyond any target.
	auto scaled = [](int64 value) {
		return (int32)std::clamp<int64>(value, INT32_MIN, INT32_MAX);
	};
	PixelRect pixels;
	pixels.left = scaled((int64)units.left * fScale);
	pixels.top = scaled((int64)units.top * fScale);
	// The right edge is the last pixel of its unit, not the first: units 3 to 5 at scale 2 become
	// pixels 6 to 11.
	pixels.right = scaled(((int64)units.right + 1) * fScale - 1);
	pixels.bottom = scaled(((int64)units.bottom + 1) * fScale - 1);
	return pixels;
}


PixelRect
Renderer::ToUnits(const PixelRect& pixels) const
{
	if (fScale == 1 || pixels.IsEmpty())
		return pixels;
	PixelRect units;
	// Any unit touched counts as a whole: pixels 7 to 8 at scale 2 give units 3 to 4. Division
	// cuts towards zero, which rounds down here because callers pass areas inside the clip, where
	// nothing is negative.
	units.left = pixels.left / fScale;
	units.top = pixels.top / fScale;
	units.right = pixels.right / fScale;
	units.bottom = pixels.bottom / fScale;
	return units;
}


PixelRect
Renderer::TakeDirty()
{
	PixelRect dirty = fDirty;
	fDirty = PixelRect();
	return dirty;
}


bool
Renderer::Span(int32 y, int32 x0, int32 x1, const pattern& p, int32* first,
	int32* last)
{
	// Nothing is checked here: the caller must have a buffer and must have cut y, x0 and x1 to
	// fPixelClip.
	uint8* pixel = fBits + (size_t)y * fBytesPerRow + (size_t)x0 * 4;
	// The pattern is picked by unit, so it grows with the scale, and it repeats every eight units
	// of the target whatever the origin.
	uint8 bits = p.data[(y / fScale) & 7];
	// Only the pixels that change are written: a tick that draws what is
	// there already leaves the backing alone and nothing dirty.
	int32 from = x1 + 1;
	// The pair starts crossed, so from <= to holds only once a pixel has changed.
	int32 to = x0 - 1;

	// A solid pattern in copy mode writes one fixed value, so whole pixels are compared and stored
	// as a word. The memcpy calls avoid any demand on the buffer's alignment.
	if (fMode == B_OP_COPY && (bits == 0xff || bits == 0)) {
		rgb_color c = bits != 0 ? fHigh : fLow;
		uint8 value[4] = { c.blue, c.green, c.red, c.alpha };
		uint32 word;
		std::memcpy(&word, value, 4);
		for (int32 x = x0; x <= x1; x++, pixel += 4) {
			uint32 old;
			std::memcpy(&old, pixel, 4);
			if (old == word)
				continue;
			std::memcpy(pixel, &word, 4);
			from = std::min(from, x);
			to = x;
		}
	} else {
		for (int32 x = x0; x <= x1; x++, pixel += 4) {
			// The highest bit is the leftmost pixel: unit 0 reads bit 7, unit 1 bit 6, unit 8 bit
			// 7 again.
			bool isHigh = (bits >> (7 - ((x / fScale) & 7))) & 1;
			uint8 value[4];
			std::memcpy(value, pixel, 4);
			// Works on a copy of the pixel, so that the result can be compared before anything is
			// stored.
			Apply(value, fMode, isHigh, fHigh, fLow);
			if (std::memcmp(value, pixel, 4) == 0)
				continue;
			std::memcpy(pixel, value, 4);
			from = std::min(from, x);
			to = x;
		}
	}
	*first = from;
	*last = to;
	return from <= to;
}


void
Renderer::ClippedSpan(int32 y, int32 x0, int32 x1, const pattern& p)
{
	if (fBits == nullptr || y < fPixelClip.top || y > fPixelClip.bottom)
		return;
	x0 = std::max(x0, fPixelClip.left);
	x1 = std::min(x1, fPixelClip.right);
	if (x0 > x1)
		return;
	PixelRect touched;
	if (!Span(y, x0, x1, p, &touched.left, &touched.right))
		return;
	touched.top = y;
	touched.bottom = y;
	AddDirty(ToUnits(touched));
}


void
Renderer::FillTargetRect(const PixelRect& rect, const pattern& p)
{
	if (fBits == nullptr)
		return;
	PixelRect area = rect.Intersect(fPixelClip);
	if (area.IsEmpty())
		return;
	PixelRect changed;
	for (int32 y = area.top; y <= area.bottom; y++) {
		PixelRect row;
		if (!Span(y, area.left, area.right, p, &row.left, &row.right))
			continue;
		row.top = y;
		row.bottom = y;
		// Rows that changed nothing are skipped, so the result is the box around the pixels that
		// did change.
		changed = changed.Union(row);
	}
	AddDirty(ToUnits(changed));
}


void
Renderer::Plot(int32 x, int32 y, const pattern& p)
{
	// The pen is a whole number of units and at least 1, even for a size of 0.
	int32 pen = std::max(1, (int32)std::lround(fPenSize));
	if (pen == 1 && fScale == 1) {
		ClippedSpan(y, x, x, p);
		return;
	}
	// An even pen has its extra pixel to the right and below: a pen of 4 at x covers x - 1 to x +
	// 2.
	int32 before = (pen - 1) / 2;
	PixelRect block;
	block.left = x - before;
	block.top = y - before;
	block.right = x - before + pen - 1;
	block.bottom = y - before + pen - 1;
	FillTargetRect(ToPixels(block), p);
}


void
Renderer::FillRect(BRect rect, const pattern& p)
{
	FillTargetRect(
		ToPixels(PixelRect::FromRect(rect.OffsetByCopy(fOrigin.x, fOrigin.y))),
		p);
}


void
Renderer::StrokeRect(BRect rect, const pattern& p)
{
	PixelRect box = PixelRect::FromRect(
		rect.OffsetByCopy(fOrigin.x, fOrigin.y));
	if (box.IsEmpty())
		return;
	int32 pen = std::max(1, (int32)std::lround(fPenSize));
	// With a side this short the bands would meet or overlap, so the whole box is filled.
	if (box.right - box.left + 1 <= 2 * pen
		|| box.bottom - box.top + 1 <= 2 * pen) {
		FillTargetRect(ToPixels(box), p);
		return;
	}

	// The pen runs inside the rectangle, so that a stroked frame covers
	// exactly the pixels of the filled one's border.
	PixelRect band = box;
	// The four bands share no pixel, which matters for modes such as invert, where a second pass
	// would undo the first. A 10 by 10 box with a pen of 2 gets rows 0 to 1 and 8 to 9 at full
	// width, then the sides on rows 2 to 7.
	band.bottom = box.top + pen - 1;
	FillTargetRect(ToPixels(band), p);
	band = box;
	band.top = box.bottom - pen + 1;
	FillTargetRect(ToPixels(band), p);
	band = box;
	band.top = box.top + pen;
	band.bottom = box.bottom - pen;
	band.right = box.left + pen - 1;
	FillTargetRect(ToPixels(band), p);
	band.left = box.right - pen + 1;
	band.right = box.right;
	FillTargetRect(ToPixels(band), p);
}


void
Renderer::StrokeLine(BPoint start, BPoint end, const pattern& p)
{
	if (fBits == nullptr)
		return;
	start += fOrigin;
	end += fOrigin;
	if (std::isnan(start.x) || std::isnan(start.y) || std::isnan(end.x)
		|| std::isnan(end.y))
		return;

	int32 x0 = ToPixel(start.x);
	int32 y0 = ToPixel(start.y);
	int32 x1 = ToPixel(end.x);
	int32 y1 = ToPixel(end.y);

	if (std::abs((int64)x1 - x0) > kLongLine
		|| std::abs((int64)y1 - y0) > kLongLine) {
		// Cohen-Sutherland against the clip grown by the pen, in double,
		// moving each end along the line to the edge it lies beyond.
		double margin = std::max(1.0f, fPenSize) + 1;
		// The clip is in units, like the line. The margin keeps an end that lies just outside but
		// whose pen still reaches in.
		double minX = fClip.left - margin, maxX = fClip.right + margin;
		double minY = fClip.top - margin, maxY = fClip.bottom + margin;
		double ax = start.x, ay = start.y, bx = end.x, by = end.y;
		auto code = [&](double x, double y) {
			return (x < minX ? 1 : 0) | (x > maxX ? 2 : 0) | (y < minY ? 4 : 0)
				| (y > maxY ? 8 : 0);
		};
		int codeA = code(ax, ay), codeB = code(bx, by);
		// The count bounds the loop in case rounding keeps leaving an end just outside; such a
		// line is dropped below.
		for (int round = 0; round < 8 && (codeA | codeB) != 0; round++) {
			// Both ends lie beyond the same edge, so no part of the line can cross the clip.
			if ((codeA & codeB) != 0)
				return;
			bool moveA = codeA != 0;
			int outside = moveA ? codeA : codeB;
			double x, y;
			// The divisor can't be zero: the test above has shown that the other end is not beyond
			// this edge, so the two ends differ in this coordinate.
			if (outside & 4 || outside & 8) {
				y = (outside & 4) ? minY : maxY;
				x = ax + (bx - ax) * (y - ay) / (by - ay);
			} else {
				x = (outside & 1) ? minX : maxX;
				y = ay + (by - ay) * (x - ax) / (bx - ax);
			}
			if (moveA) {
				ax = x;
				ay = y;
				codeA = code(ax, ay);
			} else {
				bx = x;
				by = y;
				codeB = code(bx, by);
			}
		}
		if ((codeA | codeB) != 0)
			return;
		x0 = ToPixel((float)ax);
		y0 = ToPixel((float)ay);
		x1 = ToPixel((float)bx);
		y1 = ToPixel((float)by);
	}

	// Bresenham's line for any direction, with dy kept negative so that one error term serves both
	// axes. From (0, 0) to (4, 2) it plots (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
	int32 dx = std::abs(x1 - x0);
	int32 dy = -std::abs(y1 - y0);
	int32 sx = x0 < x1 ? 1 : -1;
	int32 sy = y0 < y1 ? 1 : -1;
	int32 error = dx + dy;
	while (true) {
		Plot(x0, y0, p);
		if (x0 == x1 && y0 == y1)
			break;
		// Taken once before either step: both tests must see the same error, or diagonal steps go
		// wrong.
		int32 twice = 2 * error;
		if (twice >= dy) {
			error += dy;
			x0 += sx;
		}
		if (twice <= dx) {
			error += dx;
			y0 += sy;
		}
	}
}


void
Renderer::Rounded(const PixelRect& box, float xRadius, float yRadius,
	bool stroke, const pattern& p)
{
	if (fBits == nullptr || box.IsEmpty())
		return;

	float width = (float)box.right + 1 - box.left;
	float height = (float)box.bottom + 1 - box.top;
	// Radii stop at half a side, where opposite corners meet; NaN counts as a square corner.
	xRadius = std::clamp(std::isnan(xRadius) ? 0 : xRadius, 0.0f, width / 2);
	yRadius = std::clamp(std::isnan(yRadius) ? 0 : yRadius, 0.0f, height / 2);

	// The horizontal extent, in pixel centres, of the rounded box at row y.
	auto spanAt = [](int32 y, float left, float top, float right, float bottom,
					  float rx, float ry, int32* x0, int32* x1) {
		float center = y + 0.5f;
		if (center < top || center > bottom)
			return false;
		float inset = 0;
		// Positive only in the rows of the top or bottom corners; between them the span keeps its
		// full width.
		float dy = std::max(top + ry - center, center - (bottom - ry));
		if (dy > 0 && ry > 0 && rx > 0) {
			float t = std::min(1.0f, dy / ry);
			// The ellipse equation solved for x. For a circle filling a 10 by 10 box, row 0 has
			// its centre at 0.5, so t is 0.9 and the inset about 2.82, which leaves pixels 3 to 6.
			inset = rx - rx * std::sqrt(1 - t * t);
		}
		*x0 = (int32)std::ceil(left + inset - 0.5f);
		*x1 = (int32)std::floor(right - inset - 0.5f);
		return *x0 <= *x1;
	};

	float left = box.left, top = box.top;
	float right = (float)box.right + 1, bottom = (float)box.bottom + 1;
	// The box is in pixels already, so the pen has to be scaled to match.
	float pen = std::max(1.0f, std::round(fPenSize)) * fScale;
	bool innerExists = stroke && width > 2 * pen && height > 2 * pen;

	// Cutting the rows first keeps a huge shape from costing more than its visible part.
	int32 firstRow = std::max(box.top, fPixelClip.top);
	int32 lastRow = std::min(box.bottom, fPixelClip.bottom);
	for (int32 y = firstRow; y <= lastRow; y++) {
		int32 x0, x1;
		if (!spanAt(y, left, top, right, bottom, xRadius, yRadius, &x0, &x1))
			continue;
		int32 i0, i1;
		if (innerExists
			&& spanAt(y, left + pen, top + pen, right - pen, bottom - pen,
				std::max(0.0f, xRadius - pen), std::max(0.0f, yRadius - pen),
				&i0, &i1)) {
			// A stroke is the outer span less the inner one, drawn as a left and a right piece
			// that don't overlap. Rows within the pen's width of the top or bottom have no inner
			// span and are drawn whole.
			ClippedSpan(y, x0, std::min(x1, i0 - 1), p);
			ClippedSpan(y, std::max(x0, i1 + 1), x1, p);
		} else
			ClippedSpan(y, x0, x1, p);
	}
}


void
Renderer::FillEllipse(BRect rect, const pattern& p)
{
	PixelRect box = ToPixels(
		PixelRect::FromRect(rect.OffsetByCopy(fOrigin.x, fOrigin.y)));
	// Half of each side as radius leaves no straight edge. The sides are in pixels, so unlike the
	// round rectangle's radii these are not multiplied by the scale.
	Rounded(box, ((float)box.right + 1 - box.left) / 2,
		((float)box.bottom + 1 - box.top) / 2, false, p);
}


void
Renderer::StrokeEllipse(BRect rect, const pattern& p)
{
	PixelRect box = ToPixels(
		PixelRect::FromRect(rect.OffsetByCopy(fOrigin.x, fOrigin.y)));
	Rounded(box, ((float)box.right + 1 - box.left) / 2,
		((float)box.bottom + 1 - box.top) / 2, true, p);
}


void
Renderer::FillRoundRect(BRect rect, float xRadius, float yRadius,
	const pattern& p)
{
	Rounded(
		ToPixels(PixelRect::FromRect(rect.OffsetByCopy(fOrigin.x, fOrigin.y))),
		xRadius * fScale, yRadius * fScale, false, p);
}


void
Renderer::StrokeRoundRect(BRect rect, float xRadius, float yRadius,
	const pattern& p)
{
	Rounded(
		ToPixels(PixelRect::FromRect(rect.OffsetByCopy(fOrigin.x, fOrigin.y))),
		xRadius * fScale, yRadius * fScale, true, p);
}


void
Renderer::BlendCoverage(int32 left, int32 top, int32 width, int32 height,
	int32 pitch, const uint8* alpha)
{
	if (fBits == nullptr || alpha == nullptr || width <= 0 || height <= 0
		|| pitch < width)
		return;

	// Position and size are in target pixels: neither origin nor scale is applied.
	PixelRect glyph;
	glyph.left = left;
	glyph.top = top;
	glyph.right = left + width - 1;
	glyph.bottom = top + height - 1;
	PixelRect area = glyph.Intersect(fPixelClip);
	if (area.IsEmpty())
		return;

	// Copy mode ignores the colour's alpha, as fills do; the blending
	// modes weigh the coverage by it.
	bool weigh = fMode == B_OP_OVER || fMode == B_OP_ALPHA;
	for (int32 y = area.top; y <= area.bottom; y++) {
		// Skips the coverage rows and columns that the clip cuts off. Rows are pitch bytes apart,
		// which may be more than width.
		const uint8* coverage = alpha + (size_t)(y - top) * pitch
			+ (area.left - left);
		uint8* pixel = fBits + (size_t)y * fBytesPerRow + (size_t)area.left * 4;
		for (int32 x = area.left; x <= area.right; x++, pixel += 4) {
			uint32 a = *coverage++;
			if (weigh)
				a = (a * fHigh.alpha + 127) / 255;
			Blend(pixel, fHigh, a);
		}
	}
	// The whole clipped box counts as dirty, even where coverage was zero; Span's comparison is
	// not made here.
	AddDirty(ToUnits(area));
}


void
Renderer::DrawBitmap(const BBitmap& bitmap, BRect source, BRect destination)
{
	if (fBits == nullptr || !bitmap.IsValid())
		return;

	const uint8* sourceBits = (const uint8*)bitmap.Bits();
	int32 sourceRow = bitmap.BytesPerRow();
	BRect bounds = bitmap.Bounds();
	int32 sourceWidth = bounds.IntegerWidth() + 1;
	int32 sourceHeight = bounds.IntegerHeight() + 1;
	color_space space = bitmap.ColorSpace();
	const color_map* colors = space == B_CMAP8 ? system_colors() : nullptr;
	if (space == B_CMAP8 && colors == nullptr)
		return;

	PixelRect from = PixelRect::FromRect(source);
	PixelRect to = ToPixels(
		PixelRect::FromRect(destination.OffsetByCopy(fOrigin.x, fOrigin.y)));
	if (from.IsEmpty() || to.IsEmpty())
		return;
	PixelRect area = to.Intersect(fPixelClip);
	if (area.IsEmpty())
		return;

	int64 fromWidth = (int64)from.right - from.left + 1;
	int64 fromHeight = (int64)from.bottom - from.top + 1;
	int64 toWidth = (int64)to.right - to.left + 1;
	int64 toHeight = (int64)to.bottom - to.top + 1;

	for (int32 y = area.top; y <= area.bottom; y++) {
		// Takes the nearest source row, without smoothing. Positions are measured from the full
		// destination, not the clipped area, so a partial redraw picks the same pixels as a full
		// one. With 4 rows stretched to 8, row 5 reads 5 * 4 / 8 = 2.
		int64 sy = from.top + ((int64)(y - to.top) * fromHeight) / toHeight;
		// The source rectangle may reach beyond the bitmap; the matching destination pixels are
		// left alone.
		if (sy < 0 || sy >= sourceHeight)
			continue;
		const uint8* row = sourceBits + (size_t)sy * sourceRow;
		uint8* pixel = fBits + (size_t)y * fBytesPerRow + (size_t)area.left * 4;
		for (int32 x = area.left; x <= area.right; x++, pixel += 4) {
			int64 sx = from.left + ((int64)(x - to.left) * fromWidth) / toWidth;
			if (sx < 0 || sx >= sourceWidth)
				continue;

			rgb_color c;
			switch (space) {
				case B_RGB32:
				{
					const uint8* s = row + sx * 4;
					// The fourth byte is ignored and the pixel is opaque. In over mode, the
					// transparent colour is a hole that keeps what is beneath.
					c = { s[2], s[1], s[0], 255 };
					if (fMode == B_OP_OVER && c.red == B_TRANSPARENT_COLOR.red
						&& c.green == B_TRANSPARENT_COLOR.green
						&& c.blue == B_TRANSPARENT_COLOR.blue)
						continue;
					Write(pixel, c);
					break;
				}
				case B_RGBA32:
				{
					const uint8* s = row + sx * 4;
					c = { s[2], s[1], s[0], s[3] };
					// Modes other than over and alpha store the pixel as it is, its alpha
					// included.
					if (fMode == B_OP_OVER || fMode == B_OP_ALPHA)
						Blend(pixel, c, c.alpha);
					else
						Write(pixel, c);
					break;
				}
				case B_CMAP8:
				{
					uint8 index = row[sx];
					// This index is a hole in every mode, not just in over.
					if (index == B_TRANSPARENT_MAGIC_CMAP8)
						continue;
					c = colors->color_list[index];
					c.alpha = 255;
					Write(pixel, c);
					break;
				}
				case B_GRAY8:
				{
					uint8 level = row[sx];
					Write(pixel, { level, level, level, 255 });
					break;
				}
				default:
					continue;
			}
		}
	}
	AddDirty(ToUnits(area));
}

} // namespace BPrivate
