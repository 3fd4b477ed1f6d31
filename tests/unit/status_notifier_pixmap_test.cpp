// The pixels a status notifier host gets for a tray item: square, the
// item centred on transparent pixels, A-R-G-B bytes, and twice the size by
// repeating pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ItemPixmap.h"

using BPrivate::ItemPixmap;
using BPrivate::MakeItemPixmap;

namespace {

// A pixel of the pixmap as 0xAARRGGBB.
uint32_t
At(const ItemPixmap& pixmap, int32_t x, int32_t y)
{
	const uint8_t* p = pixmap.bytes.data() + ((size_t)y * pixmap.size + x) * 4;
	return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16)
		| ((uint32_t)p[2] << 8) | p[3];
}

} // namespace


TEST(ItemPixmap, CentresTheItemInASquareAtEachScale)
{
	struct Case {
		int32_t width, height, scale;
		int32_t size, left, top; // where the item's (0, 0) lands
	};
	const Case cases[] = {
		{ 9, 16, 1, 16, 3, 0 }, // the meter: a narrow bar
		{ 9, 16, 2, 32, 6, 0 }, // twice it, the same picture
		{ 16, 9, 1, 16, 0, 3 }, // wide items get rows above and below
		{ 16, 16, 1, 16, 0, 0 }, { 50, 16, 1, 50, 0, 17 }, // the widest meter
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(testing::Message()
			<< test.width << "x" << test.height << " at " << test.scale);
		// Each pixel's value tells where it was; the upper byte is noise
		// the renderer may leave, and must not reach the host.
		std::vector<uint32_t> pixels;
		for (int32_t y = 0; y < test.height; y++) {
			for (int32_t x = 0; x < test.width; x++)
				pixels.push_back(0x12000000u | (x << 8) | y);
		}
		ItemPixmap pixmap = MakeItemPixmap(pixels.data(), test.width,
			test.height, test.width, test.scale);
		ASSERT_EQ(pixmap.size, test.size);
		ASSERT_EQ(pixmap.bytes.size(), (size_t)test.size * test.size * 4);

		int32_t inside = 0;
		for (int32_t y = 0; y < test.size; y++) {
			for (int32_t x = 0; x < test.size; x++) {
				int32_t sx = x / test.scale - test.left / test.scale;
				int32_t sy = y / test.scale - test.top / test.scale;
				bool covered = x >= test.left
					&& x < test.left + test.width * test.scale && y >= test.top
					&& y < test.top + test.height * test.scale;
				uint32_t expected = covered
					? 0xff000000u | (uint32_t)(sx << 8) | (uint32_t)sy
					: 0u;
				ASSERT_EQ(At(pixmap, x, y), expected) << "at " << x << "," << y;
				inside += covered;
			}
		}
		EXPECT_EQ(inside, test.width * test.height * test.scale * test.scale);
	}
}


TEST(ItemPixmap, ReadsRowsAStrideApartAndRefusesNothingToShow)
{
	// Two rows of 2 pixels inside rows of 3: the third is not the item's.
	const uint32_t pixels[] = { 0x0000ff, 0x00ff00, 0xdeadbe, 0xff0000,
		0xffffff, 0xdeadbe };
	ItemPixmap pixmap = MakeItemPixmap(pixels, 2, 2, 3, 1);
	ASSERT_EQ(pixmap.size, 2);
	EXPECT_EQ(At(pixmap, 0, 0), 0xff0000ffu);
	EXPECT_EQ(At(pixmap, 1, 0), 0xff00ff00u);
	EXPECT_EQ(At(pixmap, 0, 1), 0xffff0000u);
	EXPECT_EQ(At(pixmap, 1, 1), 0xffffffffu);

	EXPECT_EQ(MakeItemPixmap(nullptr, 2, 2, 2, 1).size, 0);
	EXPECT_EQ(MakeItemPixmap(pixels, 0, 2, 2, 1).size, 0);
	EXPECT_EQ(MakeItemPixmap(pixels, 2, 2, 2, 0).size, 0);
}
