// Tool tips: where a view's tip shows in its window, what the tip's window
// looks like and where it goes on a screen of several monitors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <InterfaceDefs.h>

#include "ToolTipAreas.h"
#include "ToolTipPicture.h"

using namespace BPrivate;

namespace {

// Two monitors side by side, the right one smaller and lower.
const BRect kLeft(0, 0, 1919, 1079);
const BRect kRight(1920, 200, 3199, 1223);
const std::vector<BRect> kMonitors = { kLeft, kRight };
const BRect kRoot(0, 0, 3199, 1223);

uint32
Pixel(rgb_color color)
{
	return (uint32)color.red << 16 | (uint32)color.green << 8 | color.blue;
}

} // namespace


TEST(ToolTipAreasTest, TheDeepestTipUnderThePointWinsAndChangesAreHeard)
{
	ToolTipAreas areas;
	int heard = 0;
	int32 listener = areas.AddListener([&] { heard++; });
	int parent = 0, child = 0, hidden = 0;
	areas.Set(&parent, BRect(0, 0, 99, 99), 1, "parent");
	areas.Set(&child, BRect(10, 10, 19, 19), 2, "child");
	areas.Set(&hidden, BRect(), 3, "hidden");
	EXPECT_EQ(heard, 3);

	EXPECT_EQ(areas.TextAt(BPoint(15, 15)), "child");
	EXPECT_EQ(areas.TextAt(BPoint(19, 19)), "child"); // both edges in
	EXPECT_EQ(areas.TextAt(BPoint(20, 15)), "parent");
	EXPECT_EQ(areas.TextAt(BPoint(100, 15)), "");
	EXPECT_EQ(areas.TextIn(BRect(18, 0, 30, 5)), "parent");
	EXPECT_EQ(areas.TextIn(BRect(18, 18, 30, 30)), "child");
	EXPECT_EQ(areas.TextIn(BRect(200, 0, 210, 10)), "");

	// Nothing new is nothing to hear; an empty text removes the tip.
	areas.Set(&child, BRect(10, 10, 19, 19), 2, "child");
	EXPECT_EQ(heard, 3);
	areas.Set(&child, BRect(10, 10, 19, 19), 2, "");
	EXPECT_EQ(areas.TextAt(BPoint(15, 15)), "parent");
	areas.Remove(&child);
	EXPECT_EQ(heard, 4);

	areas.RemoveListener(listener);
	areas.Remove(&parent);
	EXPECT_EQ(heard, 4);
	EXPECT_FALSE(areas.IsEmpty());
	areas.Remove(&hidden);
	EXPECT_TRUE(areas.IsEmpty());
}


TEST(ToolTipPictureTest, TextInTheTipColoursInsideABorderAtTheScale)
{
	ToolTipPicture one = DrawToolTip("Memory in use: 5.2 GiB", 1);
	ToolTipPicture two = DrawToolTip("Memory in use: 5.2 GiB\nand more", 1);
	ASSERT_GT(one.width, 40);
	ASSERT_GT(one.height, 8);
	EXPECT_EQ(two.width, one.width); // the longer line sets the width
	EXPECT_GT(two.height, one.height + 8);

	uint32 background = Pixel(ui_color(B_TOOL_TIP_BACKGROUND_COLOR));
	uint32 text = Pixel(ui_color(B_TOOL_TIP_TEXT_COLOR));
	for (int32 scale : { 1, 2 }) {
		SCOPED_TRACE(scale);
		ToolTipPicture picture = DrawToolTip("Memory in use: 5.2 GiB", scale);
		// Laid out in units: as many of them at any scale.
		EXPECT_EQ(picture.width, one.width);
		EXPECT_EQ(picture.height, one.height);
		int32 across = picture.width * scale;
		ASSERT_EQ(picture.pixels.size(),
			(size_t)across * picture.height * scale);
		PixelView view = picture.View();
		EXPECT_EQ(view.bytesPerRow, across * 4);
		EXPECT_EQ(view.scale, scale);

		auto at = [&](int32 x, int32 y) {
			return picture.pixels[(size_t)y * across + x] & 0xffffff;
		};
		uint32 border = at(0, 0);
		EXPECT_NE(border, background);
		EXPECT_EQ(at(across - 1, picture.height * scale - 1), border);
		// Inside the border, the background, and text: pixels nearer the
		// text colour than the background's.
		EXPECT_EQ(at(scale, scale), background);
		auto distance = [](uint32 a, uint32 b) {
			int sum = 0;
			for (int shift = 0; shift < 24; shift += 8)
				sum += std::abs(
					int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
			return sum;
		};
		int inked = 0;
		for (uint32 pixel : picture.pixels) {
			pixel &= 0xffffff;
			inked += pixel != border
				&& distance(pixel, text) < distance(pixel, background);
		}
		EXPECT_GT(inked, 50 * scale * scale);
	}
}


TEST(ToolTipPictureTest, TheTipGoesBelowThePointerInsideItsMonitor)
{
	const BPoint kSize(200, 30);
	struct Case {
		BPoint pointer;
		BRect tip;
	};
	const Case cases[] = {
		// Below and to the right, clear of the pointer.
		{ BPoint(100, 100), BRect(100, 120, 299, 149) },
		// At the bottom of the monitor: above the pointer.
		{ BPoint(100, 1070), BRect(100, 1036, 299, 1065) },
		// At its right edge: moved left as far as it must.
		{ BPoint(1900, 100), BRect(1720, 120, 1919, 149) },
		// On the lower right monitor, kept on that one.
		{ BPoint(3150, 1220), BRect(3000, 1186, 3199, 1215) },
		{ BPoint(1925, 205), BRect(1925, 225, 2124, 254) },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(
			testing::Message() << test.pointer.x << ", " << test.pointer.y);
		EXPECT_EQ(PlaceToolTip(kSize, test.pointer, kMonitors, kRoot),
			test.tip);
	}
	// Larger than its monitor: from the monitor's top left.
	BRect huge = PlaceToolTip(BPoint(4000, 2000), BPoint(50, 50), kMonitors,
		kRoot);
	EXPECT_EQ(huge.LeftTop(), BPoint(0, 0));
}
