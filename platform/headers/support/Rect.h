// A rectangle whose both edges are inside it: BRect(0, 0, 8, 15) covers
// 9 by 16 pixels. Width() and Height() are right - left and bottom - top.
#ifndef _RECT_H
#define _RECT_H

#include <Point.h>

// Keeps four edges just as they are given, neither sorted nor checked, so a rectangle can be
// inverted and IsValid is what tells. The Copy methods are const and return a new rectangle; their
// namesakes return a reference, so calls can be chained.
class BRect {
public:
	float left;
	float top;
	float right;
	float bottom;

	// An invalid rectangle, as the platform's default is.
	constexpr BRect() :
		left(0),
		top(0),
		right(-1),
		bottom(-1)
	{
	}
	constexpr BRect(float l, float t, float r, float b) :
		left(l),
		top(t),
		right(r),
		bottom(b)
	{
	}
	// Corners passed in the wrong order are not swapped: (8, 15) then (0, 0) gives a Width() of -8
	// and an invalid rectangle.
	constexpr BRect(BPoint leftTop, BPoint rightBottom) :
		left(leftTop.x),
		top(leftTop.y),
		right(rightBottom.x),
		bottom(rightBottom.y)
	{
	}

	void Set(float l, float t, float r, float b)
	{
		left = l;
		top = t;
		right = r;
		bottom = b;
	}

	BPoint LeftTop() const { return BPoint(left, top); }
	BPoint RightBottom() const { return BPoint(right, bottom); }
	BPoint LeftBottom() const { return BPoint(left, bottom); }
	BPoint RightTop() const { return BPoint(right, top); }

	float Width() const { return right - left; }
	float Height() const { return bottom - top; }
	int32 IntegerWidth() const;
	int32 IntegerHeight() const;
	// Equal edges count as valid: BRect(5, 5, 5, 5) has a Width() of 0 yet covers one pixel, so a
	// zero width does not mean empty. The default rectangle fails since 0 <= -1 is false.
	bool IsValid() const { return left <= right && top <= bottom; }

	BRect& OffsetBy(float dx, float dy);
	BRect& OffsetBy(BPoint delta) { return OffsetBy(delta.x, delta.y); }
	BRect& OffsetTo(float x, float y);
	BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
	BRect OffsetByCopy(float dx, float dy) const;
	BRect OffsetToCopy(float x, float y) const;
	BRect& InsetBy(float dx, float dy);
	BRect InsetByCopy(float dx, float dy) const;

	bool Contains(BPoint p) const;
	bool Contains(BRect r) const;
	bool Intersects(BRect r) const;

	BRect operator&(BRect r) const; // intersection
	BRect operator|(BRect r) const; // union
	bool operator==(BRect r) const;
	bool operator!=(BRect r) const { return !(*this == r); }
};

#endif // _RECT_H
