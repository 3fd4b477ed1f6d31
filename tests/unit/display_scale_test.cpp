// The display's scale as a desktop asks for it, and the scale a tray icon
// takes in its slot.
#include <gtest/gtest.h>

#include "DisplayScale.h"

using namespace BPrivate;

namespace {

TEST(DisplayScaleTest, XftDpiInTheResourcesRoundsToAWholeScale)
{
	struct Case {
		const char* resources;
		int32 scale;
	};
	const Case cases[] = {
		{ "Xft.dpi:\t96\n", 1 },
		{ "Xft.dpi:\t192\n", 2 },
		{ "Xft.dpi:\t144\n", 2 }, // 1.5 rounds up
		{ "Xft.dpi:\t140\n", 1 },
		{ "Xft.dpi: 288", 3 },   // no final newline
		{ "Xft.dpi:\t48\n", 1 }, // never below 1
		{ "Xft.dpi:\t100000\n", kMaxDisplayScale },
		// Among other resources; the last of two counts.
		{ "Xcursor.size:\t48\nXft.dpi:\t96\nXft.antialias:\t1\n"
		  "Xft.dpi:\t192\n",
			2 },
		// Not Xft.dpi, or no number: nothing said.
		{ "Xft.dpix:\t192\n", 0 },
		{ "Xcursor.size:\t48\n", 0 },
		{ "Xft.dpi:\t\n", 0 },
		{ "Xft.dpi:\tlots\n", 0 },
		{ "Xft.dpi:\t-192\n", 0 },
		{ "Xft.dpi:\tnan\n", 0 },
		{ "", 0 },
		{ nullptr, 0 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.resources != nullptr ? test.resources : "(null)");
		EXPECT_EQ(ScaleFromResources(test.resources), test.scale);
	}
}


TEST(DisplayScaleTest, OurVariableOverridesGdkScaleWhichOverridesTheDpi)
{
	struct Case {
		const char* resources;
		const char* gdk;
		const char* own;
		int32 scale;
	};
	const Case cases[] = {
		{ nullptr, nullptr, nullptr, 1 },
		{ "Xft.dpi:\t192\n", nullptr, nullptr, 2 },
		{ "Xft.dpi:\t192\n", "1", nullptr, 1 },
		{ "Xft.dpi:\t96\n", "2", nullptr, 2 },
		{ "Xft.dpi:\t192\n", "3", "1", 1 },
		{ nullptr, nullptr, "2", 2 },
		// What is not a whole scale says nothing, and the next one counts.
		{ "Xft.dpi:\t192\n", "", "", 2 },
		{ "Xft.dpi:\t192\n", "1.5", "2x", 2 },
		{ nullptr, "0", "-1", 1 },
		{ nullptr, "99", nullptr, 1 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(std::string(test.gdk != nullptr ? test.gdk : "-") + " / "
			+ (test.own != nullptr ? test.own : "-"));
		EXPECT_EQ(ChooseDisplayScale(test.resources, test.gdk, test.own),
			test.scale);
	}
}


TEST(DisplayScaleTest, ATrayIconDoublesInASlotTwiceItsHeight)
{
	struct Case {
		int32 displayScale;
		int32 slotHeight;
		int32 contentHeight;
		int32 scale;
	};
	const Case cases[] = {
		{ 1, 16, 16, 1 },
		{ 1, 24, 16, 1 },
		{ 1, 31, 16, 1 },
		{ 1, 32, 16, 2 },
		{ 1, 48, 16, 2 },
		{ 1, 64, 16, 2 }, // twice, not more: as other icons are
		// A dense screen draws it at its scale where it fits whole, and
		// at the largest scale that does where it does not.
		{ 2, 32, 16, 2 },
		{ 2, 24, 16, 1 },
		{ 2, 31, 16, 1 },
		{ 3, 48, 16, 3 },
		{ 3, 40, 16, 2 },
		{ 2, 12, 16, 1 }, // cut, but at 1x
		{ 2, 0, 16, 2 },  // out of a tray
		{ 1, 48, 0, 1 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(testing::Message()
			<< test.displayScale << "x, slot " << test.slotHeight << ", icon "
			<< test.contentHeight);
		EXPECT_EQ(TrayIconScale(test.displayScale, test.slotHeight,
					  test.contentHeight),
			test.scale);
	}
}

} // namespace
