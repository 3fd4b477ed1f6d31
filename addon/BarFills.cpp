/*
 * Turns a usage sample into solid rectangles and paints them in list order, so that later fills
 * cover the frame colour laid over the whole bounds first. The fraction of a row left over becomes
 * one row of mixed colour.
 */
#include "BarFills.h"

#include <math.h>

#include <View.h>

static uint8
blend_component(uint8 idle, uint8 active, double frac)
{
	double value = idle + frac * ((double)active - (double)idle);
	return (uint8)((int32)value & 0xff);
}

void
compute_bar_fills(BRect bounds, rgb_color frameColor, rgb_color idleColor,
	rgb_color activeColor, float usage, bar_fills* fills)
{
	int32 H = (int32)ceil(bounds.bottom - bounds.top);
	int32 W = (int32)ceil(bounds.right - bounds.left);
	int32 n = H - 2;

	fills->count = 0;
	fills->fill[fills->count++] = { bounds, frameColor };

	double P = (double)usage * (n + 1);
	int32 filled = (int32)P;
	// With H = 15, n is 13: usage 0.55 gives P = 7.7, so 7 active rows lie below a row mixed 70%
	// towards active. Usage 1 gives P = 14, and this cap leaves frac at 1, so the mixed row turns
	// fully active.
	if (filled > n)
		filled = n;
	double frac = P - filled;

	rgb_color blended;
	blended.red = blend_component(idleColor.red, activeColor.red, frac);
	blended.green = blend_component(idleColor.green, activeColor.green, frac);
	blended.blue = blend_component(idleColor.blue, activeColor.blue, frac);
	blended.alpha = 255;

	if (n - filled > 0) {
		fills->fill[fills->count++] = { BRect(1, 1, W - 1, n - filled),
			idleColor };
	}

	if (filled < 1)
		return;

	fills->fill[fills->count++] = {
		BRect(1, H - filled - 1, W - 1, H - filled - 1), blended
	};
	fills->fill[fills->count++] = { BRect(1, H - filled, W - 1, H - 1),
		activeColor };
}

void
draw_bar_fills(BView* view, const bar_fills& fills)
{
	view->SetDrawingMode(B_OP_COPY);
	for (int32 i = 0; i < fills.count; i++) {
		view->SetHighColor(fills.fill[i].color);
		view->FillRect(fills.fill[i].rect, B_SOLID_HIGH);
	}
}
