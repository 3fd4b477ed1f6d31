/*
 * The meter's picture as data: the ordered fills that paint the bar for a
 * given size, colours and sample. Computing them touches nothing but its
 * arguments, so the painting can be checked without a window; drawing them
 * is a separate, mechanical step.
 */
#ifndef BAR_FILLS_H
#define BAR_FILLS_H

#include <GraphicsDefs.h>
#include <Rect.h>

class BView;

struct bar_fill {
	BRect rect;
	rgb_color color;
};

// One to four fills: the frame, then the idle part, the blended row and the
// active part, each only when it has rows to cover.
struct bar_fills {
	int32 count;
	bar_fill fill[4];
};

void compute_bar_fills(BRect bounds, rgb_color frameColor, rgb_color idleColor,
	rgb_color activeColor, float usage, bar_fills* fills);

// Issues the fills in copy mode, in order. Allocates nothing.
void draw_bar_fills(BView* view, const bar_fills& fills);

#endif // BAR_FILLS_H
