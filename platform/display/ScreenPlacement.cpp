#include "ScreenPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace BPrivate {

namespace {

// How far apart two ranges are along one axis; 0 when they overlap.
double
Gap(double low, double high, double otherLow, double otherHigh)
{
	if (otherLow > high)
		return otherLow - high;
	if (low > otherHigh)
		return low - otherHigh;
	return 0;
}


double
Distance(BRect a, BRect b)
{
	double dx = Gap(a.left, a.right, b.left, b.right);
	double dy = Gap(a.top, a.bottom, b.top, b.bottom);
	return dx * dx + dy * dy;
}


bool
Overlap(BRect a, BRect b)
{
	return a.left <= b.right && b.left <= a.right && a.top <= b.bottom
		&& b.top <= a.bottom;
}


// Moves a range of length `size` (high - low) into [low, high] of the
// container as far as it takes; a range longer than the container starts
// where the container does.
float
Inside(float start, float size, float low, float high)
{
	if (start + size > high)
		start = high - size;
	if (start < low)
		start = low;
	return start;
}


// Where a menu `size` long starts on one axis, for a point at `at`: at the
// point where it fits in [low, high]; else mirrored about the point, so
// that the pointer (at the point or just past it) is left off the menu;
// else as far inside as it goes.
float
MenuStart(float at, float size, float low, float high)
{
	if (at + size <= high)
		return std::max(at, low);
	if (at - size >= low)
		return at - size;
	return Inside(at, size, low, high);
}

} // namespace


int32
MonitorIndexAt(const std::vector<BRect>& monitors, BPoint point)
{
	int32 nearest = -1;
	double best = std::numeric_limits<double>::infinity();
	BRect spot(point, point);
	for (size_t i = 0; i < monitors.size(); i++) {
		if (!monitors[i].IsValid())
			continue;
		double distance = Distance(spot, monitors[i]);
		if (distance < best) {
			best = distance;
			nearest = (int32)i;
		}
	}
	return nearest;
}


BRect
MonitorAt(const std::vector<BRect>& monitors, BPoint point, BRect fallback)
{
	int32 index = MonitorIndexAt(monitors, point);
	return index >= 0 ? monitors[index] : fallback;
}


BRect
PlaceMenu(BRect menu, BPoint where, const std::vector<BRect>& monitors,
	BRect fallback)
{
	BRect monitor = MonitorAt(monitors, where, fallback);
	float width = menu.Width();
	float height = menu.Height();

	float left = MenuStart(where.x, width, monitor.left, monitor.right);
	float top = MenuStart(where.y, height, monitor.top, monitor.bottom);
	return BRect(left, top, left + width, top + height);
}


BRect
KeepOnMonitors(BRect frame, const std::vector<BRect>& monitors)
{
	int32 nearest = -1;
	double best = std::numeric_limits<double>::infinity();
	for (size_t i = 0; i < monitors.size(); i++) {
		if (!monitors[i].IsValid())
			continue;
		if (Overlap(frame, monitors[i]))
			return frame;
		double distance = Distance(frame, monitors[i]);
		if (distance < best) {
			best = distance;
			nearest = (int32)i;
		}
	}
	if (nearest < 0)
		return frame;
	const BRect& monitor = monitors[nearest];
	float left = Inside(frame.left, frame.Width(), monitor.left, monitor.right);
	float top = Inside(frame.top, frame.Height(), monitor.top, monitor.bottom);
	return frame.OffsetToCopy(left, top);
}

} // namespace BPrivate
