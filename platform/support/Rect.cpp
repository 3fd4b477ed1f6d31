#include <Rect.h>

#include <cmath>

namespace {

// Converts a float extent to whole pixels the way sizes taken from bounds
// are meant to be read, without the undefined behaviour of casting a value
// the integer cannot hold.
int32
ceil_to_int32(float value)
{
	if (std::isnan(value))
		return 0;
	double rounded = std::ceil(static_cast<double>(value));
	if (rounded >= 2147483647.0)
		return INT32_MAX;
	if (rounded <= -2147483648.0)
		return INT32_MIN;
	return static_cast<int32>(rounded);
}

} // namespace

int32
BRect::IntegerWidth() const
{
	return ceil_to_int32(Width());
}

int32
BRect::IntegerHeight() const
{
	return ceil_to_int32(Height());
}

BRect&
BRect::OffsetBy(float dx, float dy)
{
	left += dx;
	right += dx;
	top += dy;
	bottom += dy;
	return *this;
}

BRect&
BRect::OffsetTo(float x, float y)
{
	right += x - left;
	bottom += y - top;
	left = x;
	top = y;
	return *this;
}

BRect
BRect::OffsetByCopy(float dx, float dy) const
{
	BRect copy(*this);
	return copy.OffsetBy(dx, dy);
}

BRect
BRect::OffsetToCopy(float x, float y) const
{
	BRect copy(*this);
	return copy.OffsetTo(x, y);
}

BRect&
BRect::InsetBy(float dx, float dy)
{
	left += dx;
	right -= dx;
	top += dy;
	bottom -= dy;
	return *this;
}

BRect
BRect::InsetByCopy(float dx, float dy) const
{
	BRect copy(*this);
	return copy.InsetBy(dx, dy);
}

bool
BRect::Contains(BPoint p) const
{
	return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

bool
BRect::Contains(BRect r) const
{
	// An invalid rectangle covers no pixel, so it neither contains nor is
	// contained.
	if (!IsValid() || !r.IsValid())
		return false;
	return r.left >= left && r.right <= right && r.top >= top
		&& r.bottom <= bottom;
}

bool
BRect::Intersects(BRect r) const
{
	if (!IsValid() || !r.IsValid())
		return false;
	return !(
		r.left > right || r.right < left || r.top > bottom || r.bottom < top);
}

BRect
BRect::operator&(BRect r) const
{
	return BRect(std::fmax(left, r.left), std::fmax(top, r.top),
		std::fmin(right, r.right), std::fmin(bottom, r.bottom));
}

BRect
BRect::operator|(BRect r) const
{
	return BRect(std::fmin(left, r.left), std::fmin(top, r.top),
		std::fmax(right, r.right), std::fmax(bottom, r.bottom));
}

bool
BRect::operator==(BRect r) const
{
	return left == r.left && top == r.top && right == r.right
		&& bottom == r.bottom;
}
