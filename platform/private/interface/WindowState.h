// What a BWindow keeps behind its public face, shared by Window.cpp and
// View.cpp (views draw through the window's renderer and tell the window
// what to redraw). Every member is touched only with the window locked.
#ifndef _PRIVATE_WINDOW_STATE_H
#define _PRIVATE_WINDOW_STATE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <Bitmap.h>
#include <Rect.h>
#include <Window.h>

#include "Display.h"
#include "Renderer.h"
#include "ToolTipAreas.h"

struct BWindow::State {
	BRect frame; // screen coordinates
	std::string title;
	window_type type = B_TITLED_WINDOW;
	uint32 flags = 0;

	// The pixels: the window's own bitmap, or the bitmap that holds this
	// window when it is one that accepts views.
	std::unique_ptr<BBitmap> ownBacking;
	BBitmap* backing = nullptr;
	bool isBitmapWindow = false;
	// Pixels of the backing per unit of the window: the display's scale
	// from the first Show() on (a bitmap's window keeps 1).
	int32 scale = 1;
	BPrivate::Renderer renderer;

	// The root of the view tree, as large as the window; the window's
	// children are its children. Owned here, deleted with the window.
	BView* root = nullptr;
	BView* focus = nullptr;
	// The view the pointer was last over, for the transits of MouseMoved,
	// and the view that took the last mouse-down while buttons are held.
	BView* mouseOver = nullptr;
	BView* mouseTracking = nullptr;
	BButton* defaultButton = nullptr;

	std::unique_ptr<BPrivate::Surface> surface;
	// What the views offer as tool tips, shared with the surfaces.
	std::shared_ptr<BPrivate::ToolTipAreas> toolTips
		= std::make_shared<BPrivate::ToolTipAreas>();
	BPoint contentOffset;
	bool started = false; // the thread has been started
	bool shownOnce = false;
	// Counted among the windows on screen (WindowResources.h) since the
	// surface was made.
	bool counted = false;
	bool hidden = true;
	bool active = false;

	// What waits to be redrawn (window coordinates) and whether a redraw
	// message is already on its way.
	BRect invalid;
	bool redrawPosted = false;
	// The part of the window that is ever drawn (all of it while invalid):
	// a window that shows only a part of itself keeps a backing for that
	// part alone (BackedUnits).
	BRect drawn;
	// The next update presents all it covers, not only what its drawing
	// changed in the backing: the surface may not hold what the backing
	// does (a new backing or surface, the display asking).
	bool presentAll = false;
	// What the surface was last given of the backing, byte for byte, so
	// that a present sends only the rows whose pixels changed since; made
	// at the first present of each backing. Stale: to be taken again
	// whole at the next present (the surface got all of it).
	std::unique_ptr<uint8[]> presented;
	size_t presentedLength = 0;
	bool presentedStale = true;
	// Units that the next present sends whatever the comparison says.
	BRect forced;
	// While the views draw an update, what they may touch.
	BRect updateClip;
	bool updating = false;

	// Points the renderer at the current backing.
	void Retarget()
	{
		if (backing == nullptr || !backing->IsValid()) {
			renderer.SetTarget(nullptr, 0, 0, 0);
			return;
		}
		BRect bounds = backing->Bounds();
		renderer.SetTarget((uint8*)backing->Bits(), backing->BytesPerRow(),
			bounds.IntegerWidth() + 1, bounds.IntegerHeight() + 1, scale);
	}

	// The window's units that the backing holds: all of them, or, where
	// only a part is ever drawn, those up to that part's far corner. A row
	// of pixels as wide as the tray's window is a page of its own, so a
	// narrow bar in a backing of the whole window would cost a page for
	// each of its rows.
	BRect BackedUnits() const
	{
		float width = frame.Width();
		float height = frame.Height();
		if (drawn.IsValid()) {
			width = std::min(width, std::max(drawn.right, 0.0f));
			height = std::min(height, std::max(drawn.bottom, 0.0f));
		}
		return BRect(0, 0, width, height);
	}

	// Of the backing units `dirty`, the rows whose pixels differ from what
	// was presented (they are taken as presented now); invalid when none.
	BRect TakeChanged(const BPrivate::PixelRect& dirty);

	// Gives the window its own backing of BackedUnits() at the scale, with
	// what was drawn where it still fits when keep is set.
	void FitBacking(bool keep);

	// The bounds of a backing for a window width x height units large.
	static BRect BackingBounds(float width, float height, int32 scale)
	{
		if (scale <= 1)
			return BRect(0, 0, width, height);
		return BRect(0, 0, (std::ceil(width) + 1) * scale - 1,
			(std::ceil(height) + 1) * scale - 1);
	}
};

#endif // _PRIVATE_WINDOW_STATE_H
