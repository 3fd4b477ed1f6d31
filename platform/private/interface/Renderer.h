// The software renderer behind BView's drawing calls: rectangles, lines,
// ellipses, round rectangles, glyph coverage and bitmaps, written into a
// 32-bit pixel buffer (bytes blue, green, red, alpha) such as a window's
// backing bitmap.
//
// Coordinates given to the drawing calls are those of the caller (a view),
// in units; the target shows each unit as Scale() x Scale() pixels (a
// window's backing on a dense screen), so fills and lines grow with the
// scale while curves and text are drawn at the target's own resolution.
// SetOrigin says where the caller's (0, 0) lies in the target's units,
// SetClip which units may change. A rectangle covers the units from
// floor(left) to floor(right) and floor(top) to floor(bottom), both ends
// included. What a call changes grows the dirty rectangle, in units, which
// the owner takes with TakeDirty to show the changed part: fills and lines
// write only the pixels that differ, so drawing what the target holds
// already leaves it untouched and nothing dirty (glyphs and bitmaps count
// all they cover).
//
// A Renderer belongs to one window and is used only with that window
// locked; it keeps no thread of its own and takes no lock. No call
// allocates: the meter fills rectangles four times a second forever.
#ifndef _PRIVATE_RENDERER_H
#define _PRIVATE_RENDERER_H

#include <GraphicsDefs.h>
#include <Rect.h>

class BBitmap;

namespace BPrivate {

// A rectangle of whole pixels, both edges included.
struct PixelRect {
	int32 left = 0;
	int32 top = 0;
	int32 right = -1;
	int32 bottom = -1;

	bool IsEmpty() const { return right < left || bottom < top; }
	PixelRect Intersect(const PixelRect& other) const;
	PixelRect Union(const PixelRect& other) const;
	BRect ToRect() const;
	// The pixels a BRect covers.
	static PixelRect FromRect(BRect rect);
};

class Renderer {
public:
	Renderer();

	// The pixels to draw into: width x height pixels, rows bytesPerRow
	// apart, each unit scale x scale of them (1 to 8; the units are the
	// whole ones that fit). A null target draws nothing.
	void SetTarget(uint8* bits, int32 bytesPerRow, int32 width, int32 height,
		int32 scale = 1);
	int32 TargetWidth() const { return fWidth; }
	int32 TargetHeight() const { return fHeight; }
	int32 Scale() const { return fScale; }

	// Where the caller's (0, 0) lies in the target, in units.
	void SetOrigin(BPoint origin) { fOrigin = origin; }
	BPoint Origin() const { return fOrigin; }
	// The target units that may change; always cut to the target.
	void SetClip(const PixelRect& clip);
	const PixelRect& Clip() const { return fClip; }

	void SetHighColor(rgb_color color) { fHigh = color; }
	void SetLowColor(rgb_color color) { fLow = color; }
	void SetDrawingMode(drawing_mode mode) { fMode = mode; }
	void SetPenSize(float size) { fPenSize = size; }

	void FillRect(BRect rect, const pattern& p);
	void StrokeRect(BRect rect, const pattern& p);
	void StrokeLine(BPoint start, BPoint end, const pattern& p);
	void FillEllipse(BRect rect, const pattern& p);
	void StrokeEllipse(BRect rect, const pattern& p);
	void FillRoundRect(BRect rect, float xRadius, float yRadius,
		const pattern& p);
	void StrokeRoundRect(BRect rect, float xRadius, float yRadius,
		const pattern& p);

	// Blends the high colour over the target by an antialiased coverage
	// mask whose top-left pixel lies at (left, top) in target pixels, not
	// units (not moved by the origin: glyphs come already placed, rendered
	// at the target's scale).
	void BlendCoverage(int32 left, int32 top, int32 width, int32 height,
		int32 pitch, const uint8* alpha);

	// Draws the part source of bitmap (bitmap coordinates) into destination
	// (caller coordinates), scaled to it with the nearest pixel.
	// B_RGB32: copied; with B_OP_OVER, pixels of B_TRANSPARENT_COLOR are
	// left out. B_RGBA32: copied with B_OP_COPY, blended by alpha with
	// B_OP_OVER and B_OP_ALPHA. B_CMAP8: through system_colors(), index
	// B_TRANSPARENT_MAGIC_CMAP8 left out. B_GRAY8: grey levels.
	void DrawBitmap(const BBitmap& bitmap, BRect source, BRect destination);

	// The target units changed since the last call; empty when none.
	PixelRect TakeDirty();
	const PixelRect& Dirty() const { return fDirty; }
	void AddDirty(const PixelRect& rect) { fDirty = fDirty.Union(rect); }

private:
	// Units to the target pixels that show them, and back (the units that
	// target pixels, never negative, belong to).
	PixelRect ToPixels(const PixelRect& units) const;
	PixelRect ToUnits(const PixelRect& pixels) const;
	// Draws the pixels x0..x1 of row y (target pixels, already clipped)
	// with the pattern in the current mode; the pattern's cells are units.
	// Writes only the pixels that change, and says which: *first..*last,
	// false when none did.
	bool Span(int32 y, int32 x0, int32 x1, const pattern& p, int32* first,
		int32* last);
	// Clips a span given in target pixels, then draws it.
	void ClippedSpan(int32 y, int32 x0, int32 x1, const pattern& p);
	// Fills target pixels.
	void FillTargetRect(const PixelRect& rect, const pattern& p);
	// Spans of an ellipse or round rectangle inscribed in box (target
	// pixels, radii too), inside the outline (fill) or between it and the
	// one inset by the pen (stroke).
	void Rounded(const PixelRect& box, float xRadius, float yRadius,
		bool stroke, const pattern& p);
	// One unit of a line, as wide as the pen.
	void Plot(int32 x, int32 y, const pattern& p);

	uint8* fBits;
	int32 fBytesPerRow;
	int32 fWidth;
	int32 fHeight;
	int32 fScale;
	BPoint fOrigin;
	PixelRect fClip;
	PixelRect fPixelClip; // fClip in target pixels
	PixelRect fDirty;
	rgb_color fHigh;
	rgb_color fLow;
	drawing_mode fMode;
	float fPenSize;
};

} // namespace BPrivate

#endif // _PRIVATE_RENDERER_H
