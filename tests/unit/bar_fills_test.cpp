// The bar's fills, as data and as pixels a view draws into a bitmap.
#include <gtest/gtest.h>

#include <Bitmap.h>
#include <View.h>

#include "../../addon/BarFills.h"

namespace {

const rgb_color kFrame = { 32, 32, 32, 255 };
const rgb_color kActive = { 110, 180, 255, 255 };
const rgb_color kIdle = { 32, 32, 64, 255 };

struct Fill {
	float left, top, right, bottom;
	uint8 red, green, blue;
};

struct Row {
	float usage;
	std::vector<Fill> after_frame;
};

rgb_color
Color(uint8 r, uint8 g, uint8 b)
{
	return rgb_color{ r, g, b, 255 };
}

// The default 9x16 bar at the samples of the reference table.
const Row kTable[] = {
	{ 0.0f, { { 1, 1, 7, 13, 32, 32, 64 } } },
	{ 0.05f, { { 1, 1, 7, 13, 32, 32, 64 } } },
	{ 0.1f,
		{ { 1, 1, 7, 12, 32, 32, 64 }, { 1, 13, 7, 13, 63, 91, 140 },
			{ 1, 14, 7, 14, 110, 180, 255 } } },
	{ 0.25f,
		{ { 1, 1, 7, 10, 32, 32, 64 }, { 1, 11, 7, 11, 71, 106, 159 },
			{ 1, 12, 7, 14, 110, 180, 255 } } },
	{ 0.5f,
		{ { 1, 1, 7, 6, 32, 32, 64 }, { 1, 7, 7, 7, 32, 32, 64 },
			{ 1, 8, 7, 14, 110, 180, 255 } } },
	{ 0.9f,
		{ { 1, 1, 7, 1, 32, 32, 64 }, { 1, 2, 7, 2, 78, 120, 178 },
			{ 1, 3, 7, 14, 110, 180, 255 } } },
	{ 0.95f, { { 1, 1, 7, 1, 55, 76, 121 }, { 1, 2, 7, 14, 110, 180, 255 } } },
	{ 1.0f, { { 1, 1, 7, 1, 110, 180, 255 }, { 1, 2, 7, 14, 110, 180, 255 } } },
};

void
ExpectFills(const bar_fills& fills, BRect bounds, rgb_color frame,
	const std::vector<Fill>& expected, const char* what)
{
	SCOPED_TRACE(what);
	ASSERT_EQ(fills.count, (int32)expected.size() + 1);
	EXPECT_EQ(fills.fill[0].rect, bounds);
	EXPECT_EQ(fills.fill[0].color, frame);
	for (size_t i = 0; i < expected.size(); i++) {
		const bar_fill& got = fills.fill[i + 1];
		const Fill& want = expected[i];
		EXPECT_EQ(got.rect, BRect(want.left, want.top, want.right, want.bottom))
			<< "fill " << i + 1;
		EXPECT_EQ(got.color.red, want.red) << "fill " << i + 1;
		EXPECT_EQ(got.color.green, want.green) << "fill " << i + 1;
		EXPECT_EQ(got.color.blue, want.blue) << "fill " << i + 1;
	}
}

} // namespace


TEST(BarFills, ReferenceTableOnTheDefaultView)
{
	const BRect bounds(0, 0, 8, 15);
	for (const Row& row : kTable) {
		bar_fills fills;
		compute_bar_fills(bounds, kFrame, kIdle, kActive, row.usage, &fills);
		ExpectFills(fills, bounds, kFrame, row.after_frame,
			std::to_string(row.usage).c_str());
		// The blended row is the only colour with an alpha of its own.
		if (fills.count >= 3) {
			EXPECT_EQ(fills.fill[fills.count - 2].color.alpha, 255);
		}
	}
}


TEST(BarFills, RowBoundariesAndClamping)
{
	const BRect bounds(0, 0, 8, 15);
	// Less than one row of usage paints exactly like none.
	bar_fills zero, below;
	compute_bar_fills(bounds, kFrame, kIdle, kActive, 0.0f, &zero);
	compute_bar_fills(bounds, kFrame, kIdle, kActive, 1.0f / 14 - 1e-4f,
		&below);
	ASSERT_EQ(below.count, 2);
	EXPECT_EQ(below.fill[1].rect, zero.fill[1].rect);

	// Whole rows give no blend: the blended row shows the idle colour. A bar
	// of 16 inside rows makes every k/16 exact as a float.
	const BRect tall(0, 0, 8, 17);
	for (int k = 1; k <= 15; k++) {
		bar_fills fills;
		compute_bar_fills(tall, kFrame, kIdle, kActive, k / 16.0f, &fills);
		SCOPED_TRACE(k);
		ASSERT_GE(fills.count, 3);
		const bar_fill& blended = fills.fill[fills.count - 2];
		EXPECT_EQ(blended.color, kIdle);
		EXPECT_EQ(fills.fill[fills.count - 1].rect, BRect(1, 17 - k, 7, 16));
	}

	// A view two units high or less gets its frame alone.
	for (float height : { 0.0f, 1.0f, 2.0f }) {
		bar_fills fills;
		compute_bar_fills(BRect(0, 0, 8, height), kFrame, kIdle, kActive, 1.0f,
			&fills);
		EXPECT_EQ(fills.count, 1) << height;
	}
}


TEST(BarFills, BlendTruncatesAndUsesTheFloatSample)
{
	const BRect bounds(0, 0, 8, 15);
	const rgb_color white = Color(255, 255, 255), black = Color(0, 0, 0);
	bar_fills fills;

	compute_bar_fills(bounds, kFrame, white, black, 0.25f, &fills);
	EXPECT_EQ(fills.fill[2].color, Color(127, 127, 127));

	// 0.1 held as a float is a little above 0.1, so frac is a little above
	// 0.4 and 255 - 0.4... * 255 truncates to 152.
	compute_bar_fills(bounds, kFrame, white, black, 0.1f, &fills);
	EXPECT_EQ(fills.fill[2].color, Color(152, 152, 152));

	// Darker active than idle blends the same way and stays between.
	compute_bar_fills(bounds, kFrame, Color(200, 100, 50), Color(10, 20, 30),
		0.9f, &fills);
	const rgb_color blended = fills.fill[2].color;
	EXPECT_EQ(blended, Color(86, 52, 38));
}


TEST(BarFills, WidthMovesOnlyTheRightEdge)
{
	bar_fills fills;
	compute_bar_fills(BRect(0, 0, 19, 15), kFrame, kIdle, kActive, 0.5f,
		&fills);
	ExpectFills(fills, BRect(0, 0, 19, 15), kFrame,
		{ { 1, 1, 18, 6, 32, 32, 64 }, { 1, 7, 18, 7, 32, 32, 64 },
			{ 1, 8, 18, 14, 110, 180, 255 } },
		"width 19");
}


namespace {

// Draws the fills into a bitmap through a plain view and reads pixels back.
class Canvas {
public:
	Canvas(BRect bounds) :
		fBitmap(bounds, B_RGB32, true),
		fView(new BView(bounds, "canvas", B_FOLLOW_ALL, B_WILL_DRAW))
	{
		fBitmap.Lock();
		fBitmap.AddChild(fView);
		fBitmap.Unlock();
	}

	void Draw(const bar_fills& fills)
	{
		fBitmap.Lock();
		draw_bar_fills(fView, fills);
		fView->Sync();
		fBitmap.Unlock();
	}

	rgb_color At(int x, int y) const
	{
		const uint8* p = (const uint8*)fBitmap.Bits()
			+ y * fBitmap.BytesPerRow() + x * 4;
		return Color(p[2], p[1], p[0]);
	}

private:
	BBitmap fBitmap;
	BView* fView;
};

} // namespace


TEST(BarFills, PixelsMatchTheTable)
{
	const BRect bounds(0, 0, 8, 15);
	for (const Row& row : kTable) {
		SCOPED_TRACE(row.usage);
		Canvas canvas(bounds);
		bar_fills fills;
		compute_bar_fills(bounds, kFrame, kIdle, kActive, row.usage, &fills);
		canvas.Draw(fills);

		// The outer ring is frame colour everywhere.
		for (int x = 0; x <= 8; x++) {
			EXPECT_EQ(canvas.At(x, 0), kFrame);
			EXPECT_EQ(canvas.At(x, 15), kFrame);
		}
		for (int y = 0; y <= 15; y++) {
			EXPECT_EQ(canvas.At(0, y), kFrame);
			EXPECT_EQ(canvas.At(8, y), kFrame);
		}
		// Each inside row has the colour of the last fill that covers it.
		for (int y = 1; y <= 14; y++) {
			rgb_color want = kFrame;
			for (const Fill& f : row.after_frame) {
				if (y >= f.top && y <= f.bottom)
					want = Color(f.red, f.green, f.blue);
			}
			for (int x = 1; x <= 7; x++)
				ASSERT_EQ(canvas.At(x, y), want) << "x " << x << " y " << y;
		}
	}
}
