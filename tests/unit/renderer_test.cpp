// The software renderer, drawing straight into bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <Bitmap.h>
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>

#include "Renderer.h"
#include "ViewTestSupport.h"

using BPrivate::PixelRect;
using BPrivate::Renderer;
using viewtest::Pixel;
using viewtest::PixelAt;

namespace {

// The drawing colours and the pixels read back have different types, hence each colour twice.
// White stands for "untouched" throughout, so a test that drew in white could not see its own
// output.
constexpr rgb_color kWhite = { 255, 255, 255, 255 };
constexpr rgb_color kRed = { 255, 0, 0, 255 };
constexpr Pixel kWhitePixel = { 255, 255, 255, 255 };
constexpr Pixel kRedPixel = { 255, 0, 0, 255 };

// Gives each test a white bitmap of 16 by 12 pixels and a renderer aimed at it that draws in red.
// Picture() and Touched() then tell what was drawn by looking for pixels that are no longer white,
// independently of what the renderer reports as dirty.
class RendererTest : public ::testing::Test {
protected:
	RendererTest() :
		fBitmap(BRect(0, 0, 15, 11), B_RGB32)
	{
		viewtest::FillBitmap(&fBitmap, kWhite);
		// The target comes before the clip because SetClip cuts the clip to the target; without a
		// target the clip comes out empty.
		fRenderer.SetTarget((uint8*)fBitmap.Bits(), fBitmap.BytesPerRow(), 16,
			12);
		// Only right and bottom are set; left and top keep the values PixelRect starts with, which
		// must leave column 0 and row 0 inside.
		PixelRect all;
		all.right = 15;
		all.bottom = 11;
		fRenderer.SetClip(all);
		fRenderer.SetHighColor(kRed);
	}

	// The pixels of the bitmap that are not white, as a picture: '#' for
	// a changed pixel, '.' for an untouched one.
	std::vector<std::string> Picture() const
	{
		std::vector<std::string> rows;
		for (int y = 0; y < 12; y++) {
			std::string row;
			for (int x = 0; x < 16; x++)
				row += PixelAt(fBitmap, x, y) == kWhitePixel ? '.' : '#';
			rows.push_back(row);
		}
		return rows;
	}

	// The set pixels' bounding box, or an empty one.
	PixelRect Touched() const
	{
		// Starts as the empty rectangle, which Union must treat as adding nothing; otherwise the
		// box would stretch to wherever the empty one lies.
		PixelRect touched;
		for (int y = 0; y < 12; y++) {
			for (int x = 0; x < 16; x++) {
				if (PixelAt(fBitmap, x, y) == kWhitePixel)
					continue;
				PixelRect one;
				one.left = one.right = x;
				one.top = one.bottom = y;
				touched = touched.Union(one);
			}
		}
		return touched;
	}

	// Declared before the renderer so that it is destroyed after it: the renderer is given a raw
	// pointer to these bits.
	BBitmap fBitmap;
	Renderer fRenderer;
};


// Rectangles are compared as text so that a failure prints their coordinates. Two empty rectangles
// may hold different numbers, so tests for emptiness ask IsEmpty() instead.
std::string
Describe(const PixelRect& r)
{
	return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", "
		+ std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

} // namespace


TEST_F(RendererTest, FillRectCoversBothEdgesFlooringFractions)
{
	struct Case {
		BRect rect;
		BPoint origin;
		PixelRect expected;
	};
	// The origin is added, each edge is floored, and the result is cut to the clip. So (0.5, 0.5,
	// 2.7, 1.2) becomes (0, 0, 2, 1), the unit square at origin (4, 3) becomes (4, 3, 5, 4), and a
	// bottom of 15 stops at row 11.
	const Case cases[] = {
		{ BRect(0, 0, 8, 15), BPoint(0, 0), { 0, 0, 8, 11 } },
		{ BRect(1, 2, 3, 2), BPoint(0, 0), { 1, 2, 3, 2 } },
		{ BRect(0.5f, 0.5f, 2.7f, 1.2f), BPoint(0, 0), { 0, 0, 2, 1 } },
		{ BRect(0, 0, 1, 1), BPoint(4, 3), { 4, 3, 5, 4 } },
		{ BRect(-3, -3, 0, 0), BPoint(0, 0), { 0, 0, 0, 0 } },
		{ BRect(14, 10, 40, 40), BPoint(0, 0), { 14, 10, 15, 11 } },
	};
	for (const Case& c : cases) {
		viewtest::FillBitmap(&fBitmap, kWhite);
		// FillBitmap writes around the renderer, so the dirty area has to be emptied separately;
		// otherwise the previous case's area would still be in it.
		fRenderer.TakeDirty();
		fRenderer.SetOrigin(c.origin);
		fRenderer.FillRect(c.rect, B_SOLID_HIGH);
		PixelRect touched = Touched();
		EXPECT_EQ(Describe(touched), Describe(c.expected))
			<< "rect " << c.rect.left << "," << c.rect.top << ","
			<< c.rect.right << "," << c.rect.bottom;
		// Dirty must be the area after clipping, not the rectangle asked for.
		EXPECT_EQ(Describe(fRenderer.Dirty()), Describe(c.expected));
	}
}


TEST_F(RendererTest, InvalidOrEmptyRectanglesDrawNothing)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Close to the largest float, about 3.4e38. It is far outside int32, and the span from -huge
	// to huge, 6e38, overflows to infinity, so coordinates must be cut down before they are
	// converted or subtracted.
	const float huge = 3e38f;
	fRenderer.FillRect(BRect(), B_SOLID_HIGH);
	fRenderer.FillRect(BRect(5, 5, 4, 8), B_SOLID_HIGH);
	fRenderer.FillRect(BRect(nan, 0, 5, 5), B_SOLID_HIGH);
	fRenderer.FillRect(BRect(20, 20, 30, 30), B_SOLID_HIGH);
	fRenderer.StrokeLine(BPoint(nan, 0), BPoint(3, 3), B_SOLID_HIGH);
	fRenderer.FillEllipse(BRect(-huge, -huge, -huge / 2, -huge / 2),
		B_SOLID_HIGH);
	EXPECT_TRUE(fRenderer.TakeDirty().IsEmpty());
	EXPECT_TRUE(Touched().IsEmpty());

	// A line from far away crosses the target where it should.
	fRenderer.StrokeLine(BPoint(-huge, 5), BPoint(huge, 5), B_SOLID_HIGH);
	// The far line is level at y = 5, so clipping its ends must not shift it: it fills row 5 from
	// column 0 to 15.
	EXPECT_EQ(Describe(Touched()), Describe({ 0, 5, 15, 5 }));
}


TEST_F(RendererTest, CopyWritesBlueGreenRedAlphaBytes)
{
	// Four different values, so that any two swapped channels show. Copy mode stores the alpha of
	// 40 unblended.
	fRenderer.SetHighColor(rgb_color{ 10, 20, 30, 40 });
	fRenderer.FillRect(BRect(0, 0, 0, 0), B_SOLID_HIGH);
	const uint8* bytes = (const uint8*)fBitmap.Bits();
	EXPECT_EQ(bytes[0], 30);
	EXPECT_EQ(bytes[1], 20);
	EXPECT_EQ(bytes[2], 10);
	EXPECT_EQ(bytes[3], 40);
}


TEST_F(RendererTest, ClipLimitsEveryOperation)
{
	PixelRect clip = { 2, 2, 5, 4 };
	fRenderer.SetClip(clip);
	// This fill already reddens the whole clip; the operations after it reach beyond the clip as
	// well, and any of them leaking would enlarge the touched box.
	fRenderer.FillRect(BRect(0, 0, 15, 11), B_SOLID_HIGH);
	fRenderer.StrokeLine(BPoint(0, 0), BPoint(15, 11), B_SOLID_HIGH);
	fRenderer.FillEllipse(BRect(0, 0, 15, 11), B_SOLID_HIGH);
	uint8 coverage[16 * 12];
	std::fill(std::begin(coverage), std::end(coverage), 255);
	fRenderer.BlendCoverage(0, 0, 16, 12, 16, coverage);
	EXPECT_EQ(Describe(Touched()), Describe(clip));

	// A clip beyond the target is cut to it.
	fRenderer.SetClip({ -10, -10, 100, 100 });
	EXPECT_EQ(Describe(fRenderer.Clip()), Describe({ 0, 0, 15, 11 }));
}


TEST_F(RendererTest, BlendingModesWeighByAlpha)
{
	struct Case {
		drawing_mode mode;
		rgb_color color;
		Pixel expected;
	};
	// Expected values start from white. Over with black at alpha 128 leaves 255 * 127 / 255 = 127;
	// alpha 64 of red leaves 191 in green and blue; blend averages (255 + 1) / 2 = 128. Invert
	// ignores the drawing colour and keeps the pixel's alpha.
	const Case cases[] = {
		// Copy takes the colour as it is, alpha included.
		{ B_OP_COPY, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
		{ B_OP_OVER, { 0, 0, 0, 255 }, { 0, 0, 0, 255 } },
		{ B_OP_OVER, { 0, 0, 0, 128 }, { 127, 127, 127, 255 } },
		{ B_OP_ALPHA, { 255, 0, 0, 64 }, { 255, 191, 191, 255 } },
		{ B_OP_ALPHA, { 255, 0, 0, 0 }, { 255, 255, 255, 255 } },
		{ B_OP_INVERT, { 0, 0, 0, 255 }, { 0, 0, 0, 255 } },
		{ B_OP_BLEND, { 1, 1, 1, 255 }, { 128, 128, 128, 255 } },
	};
	for (const Case& c : cases) {
		// Each case needs a white pixel to blend with, not the result of the one before.
		viewtest::FillBitmap(&fBitmap, kWhite);
		fRenderer.SetDrawingMode(c.mode);
		fRenderer.SetHighColor(c.color);
		fRenderer.FillRect(BRect(3, 3, 3, 3), B_SOLID_HIGH);
		EXPECT_EQ(PixelAt(fBitmap, 3, 3), c.expected) << "mode " << c.mode;
		EXPECT_EQ(PixelAt(fBitmap, 4, 3), kWhitePixel);
	}
}


TEST_F(RendererTest, PatternsPickHighAndLowColours)
{
	fRenderer.SetLowColor(rgb_color{ 0, 0, 255, 255 });
	// A set pattern bit picks the high colour and a clear one the low. B_MIXED_COLORS alternates
	// bits and shifts by one on every other row, which gives a checkerboard with high at (0, 0).
	fRenderer.FillRect(BRect(0, 0, 1, 1), B_MIXED_COLORS);
	EXPECT_EQ(PixelAt(fBitmap, 0, 0), kRedPixel);
	EXPECT_EQ(PixelAt(fBitmap, 1, 0), (Pixel{ 0, 0, 255, 255 }));
	EXPECT_EQ(PixelAt(fBitmap, 0, 1), (Pixel{ 0, 0, 255, 255 }));
	EXPECT_EQ(PixelAt(fBitmap, 1, 1), kRedPixel);

	fRenderer.FillRect(BRect(4, 0, 4, 0), B_SOLID_LOW);
	EXPECT_EQ(PixelAt(fBitmap, 4, 0), (Pixel{ 0, 0, 255, 255 }));

	// Over leaves the pattern's low pixels alone.
	fRenderer.SetDrawingMode(B_OP_OVER);
	// Patterns repeat every 8 pixels, so column 8 uses the same bit as column 0 and gets the high
	// colour, while column 9 falls on a low bit.
	fRenderer.FillRect(BRect(8, 0, 9, 0), B_MIXED_COLORS);
	EXPECT_EQ(PixelAt(fBitmap, 8, 0), kRedPixel);
	EXPECT_EQ(PixelAt(fBitmap, 9, 0), kWhitePixel);
}


TEST_F(RendererTest, ShapesStayInsideTheirBox)
{
	fRenderer.StrokeRect(BRect(1, 1, 5, 4), B_SOLID_HIGH);
	fRenderer.FillEllipse(BRect(8, 1, 14, 7), B_SOLID_HIGH);
	fRenderer.StrokeLine(BPoint(1, 9), BPoint(6, 11), B_SOLID_HIGH);
	// Pins the exact rounding of each shape. The line covers 6 columns while dropping 2 rows, so
	// each of its 3 rows gets 2 pixels; the ellipse fills its 7 by 7 box to all four sides.
	std::vector<std::string> expected = {
		"................",
		".#####....###...",
		".#...#...#####..",
		".#...#..#######.",
		".#####..#######.",
		"........#######.",
		".........#####..",
		"..........###...",
		"................",
		".##.............",
		"...##...........",
		".....##.........",
	};
	EXPECT_EQ(Picture(), expected);
}


TEST_F(RendererTest, StrokedShapesLeaveTheirInsideAlone)
{
	fRenderer.StrokeEllipse(BRect(0, 0, 10, 10), B_SOLID_HIGH);
	// The box is 11 pixels wide and high, so the outline touches its sides at the middle, column 5
	// and row 5, while the corner and the centre stay white.
	EXPECT_NE(PixelAt(fBitmap, 5, 0), kWhitePixel);
	EXPECT_NE(PixelAt(fBitmap, 0, 5), kWhitePixel);
	EXPECT_EQ(PixelAt(fBitmap, 5, 5), kWhitePixel);
	EXPECT_EQ(PixelAt(fBitmap, 0, 0), kWhitePixel);

	viewtest::FillBitmap(&fBitmap, kWhite);
	fRenderer.StrokeRoundRect(BRect(0, 0, 15, 11), 4, 4, B_SOLID_HIGH);
	EXPECT_EQ(PixelAt(fBitmap, 0, 0), kWhitePixel);
	EXPECT_NE(PixelAt(fBitmap, 8, 0), kWhitePixel);
	EXPECT_NE(PixelAt(fBitmap, 0, 6), kWhitePixel);
	EXPECT_EQ(PixelAt(fBitmap, 8, 6), kWhitePixel);

	viewtest::FillBitmap(&fBitmap, kWhite);
	fRenderer.SetPenSize(2);
	fRenderer.StrokeRect(BRect(0, 0, 5, 5), B_SOLID_HIGH);
	// A pen of 2 thickens the frame inwards: rows and columns 0 and 1 are drawn, (2, 2) is already
	// inside, and nothing spills past the right edge at 5.
	EXPECT_NE(PixelAt(fBitmap, 1, 1), kWhitePixel);
	EXPECT_EQ(PixelAt(fBitmap, 2, 2), kWhitePixel);
	EXPECT_EQ(PixelAt(fBitmap, 6, 0), kWhitePixel);
}


TEST_F(RendererTest, CoverageBlendsTheHighColourAndNeverReadsOutside)
{
	// A 3x2 glyph hanging over the top-left corner: only its last column
	// and row land in the target.
	const uint8 coverage[] = {
		255,
		255,
		255,
		0xEE, // a pitch of 4: the last byte is padding
		255,
		255,
		128,
		0xEE,
	};
	// Placed at (-2, -1), target pixel (0, 0) takes column 2 of row 1, which is byte 1 * 4 + 2 =
	// 6, the 128. Green and blue drop to 255 * 127 / 255 = 127. Stepping by the width of 3 instead
	// of the pitch would pick a 255 and give pure red.
	fRenderer.BlendCoverage(-2, -1, 3, 2, 4, coverage);
	EXPECT_EQ(PixelAt(fBitmap, 0, 0), (Pixel{ 255, 127, 127, 255 }));
	EXPECT_EQ(Describe(Touched()), Describe({ 0, 0, 0, 0 }));
	EXPECT_EQ(Describe(fRenderer.TakeDirty()), Describe({ 0, 0, 0, 0 }));
	// TakeDirty hands the area over and empties it.
	EXPECT_TRUE(fRenderer.Dirty().IsEmpty());
}


TEST_F(RendererTest, DrawsBitmapsByTheirColourSpace)
{
	BBitmap rgba(BRect(0, 0, 1, 0), B_RGBA32);
	uint8* bits = (uint8*)rgba.Bits();
	const uint8 pixels[] = { 0, 0, 255, 255, 0, 0, 255, 0 }; // red; clear
	std::copy(std::begin(pixels), std::end(pixels), bits);

	fRenderer.SetDrawingMode(B_OP_ALPHA);
	fRenderer.DrawBitmap(rgba, rgba.Bounds(), BRect(0, 0, 1, 0));
	EXPECT_EQ(PixelAt(fBitmap, 0, 0), kRedPixel);
	EXPECT_EQ(PixelAt(fBitmap, 1, 0), kWhitePixel);

	// Scaled to twice its size with the nearest pixel.
	fRenderer.DrawBitmap(rgba, rgba.Bounds(), BRect(0, 2, 3, 3));
	EXPECT_EQ(PixelAt(fBitmap, 1, 3), kRedPixel);
	EXPECT_EQ(PixelAt(fBitmap, 2, 2), kWhitePixel);

	// RGB32 is opaque, but Over leaves the transparent colour out.
	BBitmap rgb(BRect(0, 0, 1, 0), B_RGB32);
	bits = (uint8*)rgb.Bits();
	// Bytes run blue, green, red, then an unused one. It is 0 here, and the green pixel must still
	// come out with alpha 255.
	const uint8 opaque[] = { 0, 255, 0, 0, B_TRANSPARENT_COLOR.blue,
		B_TRANSPARENT_COLOR.green, B_TRANSPARENT_COLOR.red, 0 };
	std::copy(std::begin(opaque), std::end(opaque), bits);
	fRenderer.SetDrawingMode(B_OP_OVER);
	fRenderer.DrawBitmap(rgb, rgb.Bounds(), BRect(0, 5, 1, 5));
	EXPECT_EQ(PixelAt(fBitmap, 0, 5), (Pixel{ 0, 255, 0, 255 }));
	EXPECT_EQ(PixelAt(fBitmap, 1, 5), kWhitePixel);

	// CMAP8 goes through the system colours; the magic index is a hole.
	BBitmap indexed(BRect(0, 0, 1, 0), B_CMAP8);
	bits = (uint8*)indexed.Bits();
	bits[0] = 0;
	// The hole applies even in copy mode, so this pixel keeps the target's white.
	bits[1] = B_TRANSPARENT_MAGIC_CMAP8;
	fRenderer.SetDrawingMode(B_OP_COPY);
	fRenderer.DrawBitmap(indexed, indexed.Bounds(), BRect(0, 7, 1, 7));
	rgb_color first = system_colors()->color_list[0];
	EXPECT_EQ(PixelAt(fBitmap, 0, 7),
		(Pixel{ first.red, first.green, first.blue, 255 }));
	EXPECT_EQ(PixelAt(fBitmap, 1, 7), kWhitePixel);
}


TEST_F(RendererTest, WithoutATargetNothingHappens)
{
	Renderer renderer;
	// With no target the clip is cut to nothing, and that empty clip keeps the drawing calls from
	// reaching a bitmap that is not there.
	renderer.SetClip({ 0, 0, 100, 100 });
	renderer.FillRect(BRect(0, 0, 10, 10), B_SOLID_HIGH);
	renderer.StrokeLine(BPoint(0, 0), BPoint(5, 5), B_SOLID_HIGH);
	EXPECT_TRUE(renderer.Clip().IsEmpty());
	EXPECT_TRUE(renderer.TakeDirty().IsEmpty());
}


namespace {

// One drawing, made at 1x and at 2x into bitmaps of the same units.
struct ScaledDrawing {
	// The target's size is given in pixels, 32 by 24 at scale 2, while clip, origin and drawing
	// coordinates stay in units. The clip leaves a border of at least one unit on each side, so
	// drawing outside it shows.
	explicit ScaledDrawing(int32 scale) :
		bitmap(BRect(0, 0, 16 * scale - 1, 12 * scale - 1), B_RGB32)
	{
		viewtest::FillBitmap(&bitmap, kWhite);
		renderer.SetTarget((uint8*)bitmap.Bits(), bitmap.BytesPerRow(),
			16 * scale, 12 * scale, scale);
		PixelRect clip;
		clip.left = 1;
		clip.top = 1;
		clip.right = 14;
		clip.bottom = 10;
		renderer.SetClip(clip);
		renderer.SetOrigin(BPoint(1, 2));
		renderer.SetHighColor(kRed);
		renderer.SetLowColor(rgb_color{ 0, 0, 255, 255 });
	}

	BBitmap bitmap;
	Renderer renderer;
};

} // namespace


// Fills, lines, patterns and bitmaps at scale 2 are the 1x picture with
// each unit a 2x2 block, clipped by the same units and dirty in them.
TEST(RendererScaleTest, FillsAndLinesAreTheUnitPictureInBlocks)
{
	// Blue depends on the column and green on the row, so all six pixels differ and a wrong choice
	// of source pixel cannot go unnoticed.
	BBitmap source(BRect(0, 0, 2, 1), B_RGB32);
	for (int y = 0; y < 2; y++) {
		for (int x = 0; x < 3; x++) {
			uint8* pixel = (uint8*)source.Bits() + y * source.BytesPerRow()
				+ x * 4;
			pixel[0] = (uint8)(x * 100);
			pixel[1] = (uint8)(y * 200);
			pixel[2] = 50;
			pixel[3] = 255;
		}
	}
	const pattern kChecks = { { 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa,
		0x55 } };

	struct Case {
		const char* what;
		std::function<void(Renderer&)> draw;
	};
	const Case cases[] = {
		{ "fill",
			[](Renderer& r) {
				// With the origin at (1, 2) the right edge is 5.5, which floors to unit 5: pixels
				// 10 and 11 at scale 2.
				r.FillRect(BRect(0, 0, 4.5, 3), B_SOLID_HIGH);
			} },
		{ "fill cut by the clip",
			[](Renderer& r) {
				// Reaches past the clip on three sides; what remains is columns 1 to 14 and rows 1
				// to 4, in units.
				r.FillRect(BRect(-3, -3, 30, 2), B_SOLID_HIGH);
			} },
		{ "stroked frame, pen 2",
			[](Renderer& r) {
				r.SetPenSize(2);
				r.StrokeRect(BRect(0, 0, 9, 6), B_SOLID_HIGH);
			} },
		{ "diagonal line",
			[](Renderer& r) {
				r.StrokeLine(BPoint(0, 0), BPoint(11, 5), B_SOLID_HIGH);
			} },
		{ "pattern",
			[kChecks](
				Renderer& r) { r.FillRect(BRect(0, 0, 12, 7), kChecks); } },
		{ "inverted",
			[](Renderer& r) {
				r.FillRect(BRect(0, 0, 5, 5), B_SOLID_HIGH);
				r.SetDrawingMode(B_OP_INVERT);
				// Overlaps the first square in units 3 to 5, so both red and white pixels are
				// inverted.
				r.FillRect(BRect(3, 3, 8, 8), B_SOLID_HIGH);
			} },
		{ "bitmap, enlarged",
			[&source](Renderer& r) {
				r.DrawBitmap(source, source.Bounds(), BRect(0, 0, 5, 3));
			} },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		// New drawings for each case, since some cases change the pen size or the drawing mode.
		ScaledDrawing one(1);
		ScaledDrawing two(2);
		test.draw(one.renderer);
		test.draw(two.renderer);
		for (int y = 0; y < 24; y++) {
			for (int x = 0; x < 32; x++) {
				// Halving maps each 2x2 block to its unit: pixels (10, 6) to (11, 7) must all
				// equal (5, 3) of the 1x picture.
				ASSERT_EQ(PixelAt(two.bitmap, x, y),
					PixelAt(one.bitmap, x / 2, y / 2))
					<< "at (" << x << ", " << y << ")";
			}
		}
		PixelRect dirtyOne = one.renderer.TakeDirty();
		PixelRect dirtyTwo = two.renderer.TakeDirty();
		EXPECT_EQ(Describe(dirtyTwo), Describe(dirtyOne));
	}
}


// Curves are drawn at the target's own resolution: within the same units
// as at 1x, but smoother than 2x2 blocks.
TEST(RendererScaleTest, CurvesUseEveryPixelOfTheTarget)
{
	ScaledDrawing one(1);
	ScaledDrawing two(2);
	BRect box(0, 0, 11, 7);
	one.renderer.FillEllipse(box, B_SOLID_HIGH);
	two.renderer.FillEllipse(box, B_SOLID_HIGH);

	bool unevenBlock = false;
	for (int y = 0; y < 24; y += 2) {
		for (int x = 0; x < 32; x += 2) {
			Pixel corner = PixelAt(two.bitmap, x, y);
			// The box moved by the origin (1, 2) spans units 1 to 12 and 2 to 9. The clip does not
			// cut it, so white outside comes from the ellipse itself.
			bool inBox = x / 2 >= 1 && x / 2 <= 12 && y / 2 >= 2 && y / 2 <= 9;
			for (int dy = 0; dy < 2; dy++) {
				for (int dx = 0; dx < 2; dx++) {
					Pixel pixel = PixelAt(two.bitmap, x + dx, y + dy);
					if (!inBox) {
						ASSERT_EQ(pixel, kWhitePixel) << x << ", " << y;
					}
					// One block whose pixels differ is enough: an ellipse merely enlarged from 1x
					// would have none.
					if (!(pixel == corner))
						unevenBlock = true;
				}
			}
		}
	}
	EXPECT_TRUE(unevenBlock) << "the ellipse is the 1x one enlarged";
	// Dirty areas are reported in units at either scale, so they agree although the pixels along
	// the curve do not.
	EXPECT_EQ(Describe(two.renderer.TakeDirty()),
		Describe(one.renderer.TakeDirty()));
}


// What a tick of the meter does: the same drawing again. Whatever the
// operation, drawing what the target holds already writes nothing and
// leaves nothing dirty.
TEST_F(RendererTest, DrawingWhatIsThereLeavesTheTargetAloneAndNothingDirty)
{
	struct Case {
		const char* name;
		drawing_mode mode;
		std::function<void(Renderer&)> draw;
	};
	// Each case settles after one drawing: the colours are opaque, so repeating one gives the same
	// pixels. Inverting or blending with a partial alpha would change them each time and does not
	// belong here.
	const Case cases[] = {
		{ "solid fill", B_OP_COPY,
			[](Renderer& r) { r.FillRect(BRect(2, 1, 13, 9), B_SOLID_HIGH); } },
		{ "patterned fill", B_OP_COPY,
			[](Renderer& r) {
				r.FillRect(BRect(2, 1, 13, 9), B_MIXED_COLORS);
			} },
		{ "fill over", B_OP_OVER,
			[](Renderer& r) { r.FillRect(BRect(2, 1, 13, 9), B_SOLID_HIGH); } },
		{ "line", B_OP_COPY,
			[](Renderer& r) {
				r.StrokeLine(BPoint(0, 0), BPoint(15, 11), B_SOLID_HIGH);
			} },
		{ "ellipse", B_OP_COPY,
			[](Renderer& r) {
				r.FillEllipse(BRect(1, 1, 14, 10), B_SOLID_HIGH);
			} },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		viewtest::FillBitmap(&fBitmap, kWhite);
		fRenderer.SetDrawingMode(c.mode);
		fRenderer.SetHighColor(kRed);
		c.draw(fRenderer);
		// Checks that the first drawing did something and also empties the dirty area, so that
		// whatever is dirty below comes from the second drawing.
		EXPECT_FALSE(fRenderer.TakeDirty().IsEmpty());
		std::vector<std::string> before = Picture();

		c.draw(fRenderer);
		EXPECT_TRUE(fRenderer.Dirty().IsEmpty())
			<< Describe(fRenderer.TakeDirty());
		EXPECT_EQ(Picture(), before);
	}
}
