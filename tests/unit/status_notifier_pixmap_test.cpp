// The pixels a status notifier host gets for a tray item: square, A-R-G-B
// bytes, the item at the largest whole scale that fits, centred on
// transparent pixels, cut with its frame kept whole where even scale 1 does
// not fit, and changes taken in only where they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ItemPixmap.h"

using BPrivate::ItemPixmap;
using BPrivate::PixelArea;

namespace {

// A pixel of the pixmap as 0xAARRGGBB.
uint32_t
At(const ItemPixmap& pixmap, int32_t x, int32_t y)
{
	const uint8_t* p = pixmap.Bytes().data()
		+ ((size_t)y * pixmap.Side() + x) * 4;
	return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16)
		| ((uint32_t)p[2] << 8) | p[3];
}


// An item of width by height units drawn at `scale`: every drawn pixel of
// unit (x, y) holds the unit's place, and in its upper byte noise that the
// renderer may leave, which must not reach the host.
std::vector<uint32_t>
Drawn(int32_t width, int32_t height, int32_t scale)
{
	std::vector<uint32_t> pixels;
	for (int32_t y = 0; y < height * scale; y++) {
		for (int32_t x = 0; x < width * scale; x++)
			pixels.push_back(0x12000000u | ((x / scale) << 8) | (y / scale));
	}
	return pixels;
}


constexpr uint32_t
Unit(int32_t x, int32_t y)
{
	return 0xff000000u | (uint32_t)(x << 8) | (uint32_t)y;
}

} // namespace


TEST(ItemPixmap, ShowsTheItemAtTheLargestWholeScaleCentred)
{
	struct Case {
		int32_t side, width, height, drawnScale;
		int32_t scale, left, top; // where the item's (0, 0) lands
	};
	const Case cases[] = {
		{ 16, 9, 16, 1, 1, 3, 0 },  // the meter in a 16 px panel
		{ 22, 9, 16, 1, 1, 6, 3 },  // an odd pixel of slack goes right
		{ 32, 9, 16, 1, 2, 6, 0 },  // twice it, on a grid of 2
		{ 40, 9, 16, 1, 2, 10, 4 }, // still twice: three times is 48 high
		{ 64, 9, 16, 1, 4, 12, 0 }, // the 16 px one, four times
		{ 20, 20, 16, 1, 1, 0, 2 }, // a wide meter: rows above and below
		{ 64, 50, 16, 1, 1, 7, 24 },
		{ 16, 9, 16, 2, 1, 3, 0 }, // drawn at 2
		{ 28, 9, 16, 2, 1, 9, 6 },
		{ 48, 9, 16, 2, 3, 9, 0 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(testing::Message()
			<< test.width << "x" << test.height << " drawn at "
			<< test.drawnScale << " in " << test.side);
		std::vector<uint32_t> pixels = Drawn(test.width, test.height,
			test.drawnScale);
		ItemPixmap pixmap;
		pixmap.LayOut(test.side, test.width, test.height, test.drawnScale);
		int32_t stride = test.width * test.drawnScale;
		pixmap.Convert(pixels.data(), stride,
			{ 0, 0, stride, test.height * test.drawnScale });
		ASSERT_EQ(pixmap.Side(), test.side);
		ASSERT_EQ(pixmap.Scale(), test.scale);
		ASSERT_EQ(pixmap.Bytes().size(), (size_t)test.side * test.side * 4);

		int32_t inside = 0;
		for (int32_t y = 0; y < test.side; y++) {
			for (int32_t x = 0; x < test.side; x++) {
				int32_t ux = x - test.left, uy = y - test.top;
				bool covered = ux >= 0 && ux < test.width * test.scale
					&& uy >= 0 && uy < test.height * test.scale;
				uint32_t expected = covered
					? Unit(ux / test.scale, uy / test.scale)
					: 0u;
				ASSERT_EQ(At(pixmap, x, y), expected) << "at " << x << "," << y;
				inside += covered;
			}
		}
		EXPECT_EQ(inside, test.width * test.height * test.scale * test.scale);
	}
}


TEST(ItemPixmap, ALargerSizeIsTheSmallerOneRepeated)
{
	// Hosts take the largest pixmap and scale it to their size: by a whole
	// factor they must get the smaller pixmap exactly, at every width that
	// fits the smaller one.
	for (int32_t width : { 9, 10, 13, 16 }) {
		std::vector<uint32_t> pixels = Drawn(width, 16, 1);
		ItemPixmap small, large;
		small.LayOut(16, width, 16, 1);
		small.Convert(pixels.data(), width, { 0, 0, width, 16 });
		for (int32_t factor : { 2, 4 }) {
			SCOPED_TRACE(
				testing::Message() << width << " wide, " << factor << " times");
			large.LayOut(16 * factor, width, 16, 1);
			large.Convert(pixels.data(), width, { 0, 0, width, 16 });
			for (int32_t y = 0; y < 16 * factor; y++) {
				for (int32_t x = 0; x < 16 * factor; x++) {
					ASSERT_EQ(At(large, x, y),
						At(small, x / factor, y / factor))
						<< x << "," << y;
				}
			}
		}
	}
}


TEST(ItemPixmap, AnItemTooLargeEvenAtOneKeepsItsFrameWhole)
{
	// The widest meter, 50 units, in 16 px: its first column and its last
	// 15, so that both edges of the frame show and the cut is just inside
	// the first.
	std::vector<uint32_t> pixels = Drawn(50, 16, 1);
	ItemPixmap pixmap;
	pixmap.LayOut(16, 50, 16, 1);
	pixmap.Convert(pixels.data(), 50, { 0, 0, 50, 16 });
	EXPECT_EQ(pixmap.Scale(), 1);
	for (int32_t y = 0; y < 16; y++) {
		EXPECT_EQ(At(pixmap, 0, y), Unit(0, y));
		for (int32_t x = 1; x < 16; x++)
			ASSERT_EQ(At(pixmap, x, y), Unit(34 + x, y)) << x << "," << y;
	}

	// Too high as well (a 24 unit high item in 16): top row and the lowest.
	pixels = Drawn(9, 24, 2);
	pixmap.LayOut(16, 9, 24, 2);
	pixmap.Convert(pixels.data(), 18, { 0, 0, 18, 48 });
	EXPECT_EQ(At(pixmap, 3, 0), Unit(0, 0));
	EXPECT_EQ(At(pixmap, 3, 1), Unit(0, 9));
	EXPECT_EQ(At(pixmap, 11, 15), Unit(8, 23));
	EXPECT_EQ(At(pixmap, 2, 15), 0u);
}


TEST(ItemPixmap, TakesInOnlyTheChangedAreaAndNothingFromOutside)
{
	// Two rows of 2 pixels inside rows of 3: the third is not the item's.
	std::vector<uint32_t> pixels = { 0x0000ff, 0x00ff00, 0xdeadbe, 0xff0000,
		0xffffff, 0xdeadbe };
	ItemPixmap pixmap;
	pixmap.LayOut(16, 2, 2, 1);
	ASSERT_EQ(pixmap.Scale(), 8);
	pixmap.Convert(pixels.data(), 3, { 0, 0, 2, 2 });
	EXPECT_EQ(At(pixmap, 0, 0), 0xff0000ffu);
	EXPECT_EQ(At(pixmap, 15, 0), 0xff00ff00u);
	EXPECT_EQ(At(pixmap, 7, 8), 0xffff0000u);
	EXPECT_EQ(At(pixmap, 15, 15), 0xffffffffu);

	// Changed everywhere, but said to have changed at (1, 1) alone.
	pixels = { 1, 2, 0, 3, 4, 0 };
	pixmap.Convert(pixels.data(), 3, { 1, 1, 2, 2 });
	EXPECT_EQ(At(pixmap, 0, 0), 0xff0000ffu);
	EXPECT_EQ(At(pixmap, 8, 0), 0xff00ff00u);
	EXPECT_EQ(At(pixmap, 0, 8), 0xffff0000u);
	EXPECT_EQ(At(pixmap, 8, 8), 0xff000004u);
	EXPECT_EQ(At(pixmap, 15, 15), 0xff000004u);
	// Nothing changed, nothing to read.
	pixmap.Convert(nullptr, 3, { 0, 0, 2, 2 });
	pixmap.Convert(pixels.data(), 3, PixelArea());
	EXPECT_EQ(At(pixmap, 0, 0), 0xff0000ffu);
}
