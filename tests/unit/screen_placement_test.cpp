// Where menus and windows go on a screen of several monitors.
#include <gtest/gtest.h>

#include <vector>

#include "ScreenPlacement.h"

using namespace BPrivate;

namespace {

// Two monitors side by side, the right one smaller and lower, and the
// whole root around them.
const BRect kLeft(0, 0, 1919, 1079);
const BRect kRight(1920, 200, 3199, 1223);
const std::vector<BRect> kMonitors = { kLeft, kRight };
const BRect kRoot(0, 0, 3199, 1223);


TEST(ScreenPlacementTest, TheMonitorOfAPointIsTheOneThatHoldsItOrTheNearest)
{
	struct Case {
		BPoint point;
		int32 index;
	};
	const Case cases[] = {
		{ BPoint(0, 0), 0 },
		{ BPoint(1919, 1079), 0 },
		{ BPoint(1920, 1079), 1 },
		{ BPoint(3199, 1223), 1 },
		{ BPoint(2500, 100), 1 },  // above the right one, in no monitor
		{ BPoint(1000, 1200), 0 }, // below the left one
		{ BPoint(-50, -50), 0 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(
			testing::Message() << test.point.x << ", " << test.point.y);
		EXPECT_EQ(MonitorIndexAt(kMonitors, test.point), test.index);
	}
	EXPECT_EQ(MonitorIndexAt({}, BPoint(0, 0)), -1);
	EXPECT_EQ(MonitorAt({}, BPoint(0, 0), kRoot), kRoot);
}


TEST(ScreenPlacementTest, AMenuStaysOnTheMonitorWhereItOpens)
{
	// 200 by 100 units, both edges in.
	const BRect menu(0, 0, 199, 99);
	struct Case {
		const char* what;
		BPoint where;
		BRect frame;
	};
	const Case cases[] = {
		{ "where it fits", BPoint(100, 100), BRect(100, 100, 299, 199) },
		{ "near the boundary, on the left: moved left, not across",
			BPoint(1850, 300), BRect(1720, 300, 1919, 399) },
		{ "just across the boundary: on the right one", BPoint(1921, 300),
			BRect(1921, 300, 2120, 399) },
		{ "near the right one's bottom: above the point", BPoint(2000, 1200),
			BRect(2000, 1101, 2199, 1200) },
		{ "in a corner: left and above", BPoint(3190, 1220),
			BRect(3000, 1121, 3199, 1220) },
		{ "above the right one, outside any: moved onto it", BPoint(2500, 50),
			BRect(2500, 200, 2699, 299) },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		EXPECT_EQ(PlaceMenu(menu, test.where, kMonitors, kRoot), test.frame);
	}

	// Taller than the room above and below the point: against the bottom.
	EXPECT_EQ(
		PlaceMenu(BRect(0, 0, 99, 699), BPoint(2000, 700), kMonitors, kRoot),
		BRect(2000, 524, 2099, 1223));
	// Larger than the monitor: from its top left.
	EXPECT_EQ(
		PlaceMenu(BRect(0, 0, 1999, 1999), BPoint(2000, 700), kMonitors, kRoot),
		BRect(1920, 200, 3919, 2199));
	// No monitors known: the fallback is the one.
	EXPECT_EQ(PlaceMenu(menu, BPoint(3100, 10), {}, kRoot),
		BRect(3000, 10, 3199, 109));
}


TEST(ScreenPlacementTest, AWindowOffEveryMonitorIsMovedOntoTheNearest)
{
	struct Case {
		const char* what;
		BRect frame;
		BRect placed;
	};
	const Case cases[] = {
		{ "on a monitor", BRect(100, 100, 390, 230),
			BRect(100, 100, 390, 230) },
		{ "partly on one", BRect(-100, -50, 190, 80),
			BRect(-100, -50, 190, 80) },
		{ "straddling the two", BRect(1800, 300, 2090, 430),
			BRect(1800, 300, 2090, 430) },
		{ "in the gap above the right one", BRect(2500, 10, 2790, 140),
			BRect(2500, 200, 2790, 330) },
		{ "far beyond the right", BRect(5000, 500, 5290, 630),
			BRect(2909, 500, 3199, 630) },
		{ "far to the left and below", BRect(-900, 2000, -610, 2130),
			BRect(0, 949, 290, 1079) },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		EXPECT_EQ(KeepOnMonitors(test.frame, kMonitors), test.placed);
	}
	// Nothing to move onto: as it is.
	EXPECT_EQ(KeepOnMonitors(BRect(5000, 0, 5010, 10), {}),
		BRect(5000, 0, 5010, 10));
}

} // namespace
