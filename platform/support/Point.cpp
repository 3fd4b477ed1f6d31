#include <Point.h>

#include <Rect.h>

const BPoint B_ORIGIN(0, 0);

void
BPoint::ConstrainTo(BRect rect)
{
	// Clamp against the far edge first so that an invalid rectangle leaves
	// the point on its near edge instead of beyond it.
	if (x > rect.right)
		x = rect.right;
	if (x < rect.left)
		x = rect.left;
	if (y > rect.bottom)
		y = rect.bottom;
	if (y < rect.top)
		y = rect.top;
}
