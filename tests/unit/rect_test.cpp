// BRect and BPoint: both edges of a rectangle are inside it, and whole
// pixel sizes round up.
#include <Point.h>
#include <Rect.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Rounding is a ceiling, not a step away from zero: 8 - 0.5 = 7.5 gives 8, while -2.5 gives -2 and
// -0.5 gives 0. Infinity saturates at INT32_MAX and NaN gives 0, since casting either straight to
// int32 is undefined.
TEST(Rect, IntegerSizesRoundUp)
{
	struct {
		BRect rect;
		int32 width;
		int32 height;
	} cases[] = {
		{ BRect(0, 0, 8, 15), 8, 15 },
		{ BRect(0.5f, 0, 8, 15.25f), 8, 16 },
		{ BRect(2, 2, 2, 2), 0, 0 },
		{ BRect(), -1, -1 },
		{ BRect(0, 0, -2.5f, -0.5f), -2, 0 },
		{ BRect(0, 0, std::numeric_limits<float>::infinity(), std::nanf("")),
			INT32_MAX, 0 },
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(
			testing::Message() << test.rect.right << "x" << test.rect.bottom);
		EXPECT_EQ(test.rect.IntegerWidth(), test.width);
		EXPECT_EQ(test.rect.IntegerHeight(), test.height);
	}
}

TEST(Rect, ContainsAndIntersectsIncludeTheEdges)
{
	BRect bar(0, 0, 8, 15);
	EXPECT_TRUE(bar.Contains(BPoint(0, 0)));
	EXPECT_TRUE(bar.Contains(BPoint(8, 15)));
	// The edge itself is exact: 8 is inside and 8.01 is not, with no rounding to whole pixels.
	EXPECT_FALSE(bar.Contains(BPoint(8.01f, 15)));
	EXPECT_FALSE(bar.Contains(BPoint(-0.01f, 3)));

	EXPECT_TRUE(bar.Contains(bar));
	EXPECT_TRUE(bar.Contains(BRect(1, 1, 8, 15)));
	EXPECT_FALSE(bar.Contains(BRect(1, 1, 9, 15)));
	EXPECT_FALSE(bar.Contains(BRect()));

	// The two share just the corner point (8, 15), which is enough. An invalid rectangle, right
	// below left, intersects nothing, not even itself.
	EXPECT_TRUE(bar.Intersects(BRect(8, 15, 20, 20)));
	EXPECT_FALSE(bar.Intersects(BRect(9, 0, 20, 15)));
	EXPECT_FALSE(bar.Intersects(BRect(0, 0, -1, 4)));
	EXPECT_FALSE(BRect().Intersects(BRect()));
}

TEST(Rect, CombiningAndMoving)
{
	BRect a(0, 0, 10, 10);
	BRect b(5, -5, 20, 8);
	// Intersection takes the larger left and top and the smaller right and bottom: max(0, 5),
	// max(0, -5), min(10, 20), min(10, 8).
	EXPECT_EQ(a & b, BRect(5, 0, 10, 8));
	EXPECT_EQ(a | b, BRect(0, -5, 20, 10));
	EXPECT_FALSE((a & BRect(11, 0, 12, 1)).IsValid());

	BRect moved = a;
	moved.OffsetTo(3, 4);
	EXPECT_EQ(moved, BRect(3, 4, 13, 14));
	EXPECT_EQ(moved.OffsetByCopy(-3, -4), a);
	EXPECT_EQ(a.OffsetToCopy(1, 1), BRect(1, 1, 11, 11));
	EXPECT_EQ(a.InsetByCopy(1, 2), BRect(1, 2, 9, 8));
	// InsetBy changes its object, so it works on a temporary copy here; negative insets grow the
	// rectangle.
	EXPECT_EQ(BRect(a).InsetBy(-1, -1), BRect(-1, -1, 11, 11));
	EXPECT_NE(a, moved);
}

TEST(Point, ConstrainToClampsIntoTheRectangle)
{
	BRect bar(0, 0, 8, 15);
	struct {
		BPoint point;
		BPoint expected;
	} cases[] = {
		{ BPoint(4, 4), BPoint(4, 4) },
		{ BPoint(-3, 20), BPoint(0, 15) },
		{ BPoint(9, -1), BPoint(8, 0) },
	};
	// Each coordinate is clamped on its own, so (-3, 20) lands on the corner (0, 15).
	for (const auto& test : cases) {
		BPoint point = test.point;
		point.ConstrainTo(bar);
		EXPECT_EQ(point, test.expected);
	}
	EXPECT_EQ(B_ORIGIN, BPoint(0, 0));
	EXPECT_EQ(BPoint(1, 2) + BPoint(3, 4) - BPoint(4, 6), B_ORIGIN);
}

} // namespace
