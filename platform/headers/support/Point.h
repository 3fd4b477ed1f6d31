// A point in a view's or the screen's coordinate system, in float units.
#ifndef _POINT_H
#define _POINT_H

#include <SupportDefs.h>

// Holds a coordinate pair as a plain value: operator+ and operator- return a new point, while Set,
// += and -= change this one. BRect is only declared, because Rect.h needs the complete BPoint
// first.
class BRect;

class BPoint {
public:
	float x;
	float y;

	constexpr BPoint() :
		x(0),
		y(0)
	{
	}
	constexpr BPoint(float X, float Y) :
		x(X),
		y(Y)
	{
	}

	void Set(float X, float Y)
	{
		x = X;
		y = Y;
	}
	void ConstrainTo(BRect rect);

	BPoint operator+(const BPoint& p) const { return BPoint(x + p.x, y + p.y); }
	BPoint operator-(const BPoint& p) const { return BPoint(x - p.x, y - p.y); }
	BPoint& operator+=(const BPoint& p)
	{
		x += p.x;
		y += p.y;
		return *this;
	}
	BPoint& operator-=(const BPoint& p)
	{
		x -= p.x;
		y -= p.y;
		return *this;
	}
	// Exact float comparison without tolerance: points that differ by a rounding error are
	// unequal.
	bool operator==(const BPoint& p) const { return x == p.x && y == p.y; }
	bool operator!=(const BPoint& p) const { return !(*this == p); }
};

extern const BPoint B_ORIGIN;

#endif // _POINT_H
