/*
 * Picks one place for all the tray's items and keeps their surfaces in step with it. The
 * constructor opens the notifier if the backend wants it and makes the first choice; Show() then
 * creates surfaces for that choice, and Update() chooses again and replaces them when the answer
 * differs. Moved() and Present() only feed surfaces that exist, so an item without one is skipped.
 */
#include "TrayPlacement.h"

#include <math.h>
#include <stdio.h>

#include <InterfaceDefs.h>
#include <View.h>

#include "StatusNotifierTray.h"
#include "SurfacePixels.h"


TrayPlacement::TrayPlacement(TrayBackend backend, const BMessenger& events,
	std::function<void()> hostChanged) :
	fBackend(backend),
	fEvents(events),
	fPlacement(Placement::None)
{
	bool wantsNotifier = backend == TrayBackend::Auto
		|| backend == TrayBackend::StatusNotifier;
	// Without a session bus the bus library is never even loaded.
	if (wantsNotifier
		&& (backend == TrayBackend::StatusNotifier
			|| BPrivate::StatusNotifierTray::SessionBusNamed())) {
		std::string error;
		fNotifier = BPrivate::StatusNotifierTray::Open(std::move(hostChanged),
			&error);
		// With Auto a failure stays quiet, because _Choose() then falls back to the display or to
		// nothing.
		if (fNotifier == nullptr && backend == TrayBackend::StatusNotifier) {
			fprintf(stderr, "deskbar: no status notifier items: %s\n",
				error.c_str());
		}
	}
	fPlacement = _Choose();
}


TrayPlacement::~TrayPlacement()
{
}


TrayPlacement::Placement
TrayPlacement::_Choose() const
{
	// Asked afresh at each call, so the answer follows hosts as they come and go. XEmbed, Window
	// and None leave fNotifier null and go straight to the switch.
	if (fNotifier != nullptr && fNotifier->HostAvailable())
		return Placement::Notifier;
	switch (fBackend) {
		case TrayBackend::StatusNotifier:
		case TrayBackend::None:
			return Placement::None;
		default:
			return BPrivate::Display::Default().IsHeadless()
				? Placement::None
				: Placement::Display;
	}
}


void
TrayPlacement::Show(TrayItem& item, const BPrivate::PixelView& pixels,
	const std::shared_ptr<BPrivate::ToolTipAreas>& toolTips)
{
	if (fPlacement == Placement::None)
		return;
	BPrivate::SurfaceOptions options;
	options.kind = BPrivate::SurfaceKind::TrayIcon;
	options.frame = item.frame.OffsetToCopy(0, 0);
	options.title = item.view->Name();
	options.className = "deskbar";
	options.background = BPrivate::SurfaceColorOf(
		ui_color(B_PANEL_BACKGROUND_COLOR));
	// An item whose frame starts at x = 18 gets the offset -18, which brings its left edge to 0 on
	// its own surface.
	options.contentOffset = BPoint(-item.frame.left, -item.frame.top);
	options.dockable = fBackend != TrayBackend::Window;
	options.toolTips = toolTips;
	if (fPlacement == Placement::Notifier)
		item.surface = fNotifier->CreateItem(options, fEvents);
	else {
		item.surface = BPrivate::Display::Default().CreateSurface(options,
			fEvents);
	}
	if (item.surface != nullptr) {
		item.surface->Show();
		item.surface->Present(pixels, item.frame);
	}
}


bool
TrayPlacement::Update(std::vector<TrayItem>& items,
	const BPrivate::PixelView& pixels,
	const std::shared_ptr<BPrivate::ToolTipAreas>& toolTips)
{
	Placement placement = _Choose();
	if (placement == fPlacement)
		return false;
	for (TrayItem& item : items)
		item.surface.reset();
	// Must be set before the second loop: Show() reads fPlacement to decide where to create the
	// surface, or to create none.
	fPlacement = placement;
	for (TrayItem& item : items)
		Show(item, pixels, toolTips);
	return true;
}


void
TrayPlacement::Moved(TrayItem& item, BRect old,
	const BPrivate::PixelView& pixels)
{
	if (item.surface == nullptr || item.frame == old)
		return;
	item.surface->SetContentOffset(BPoint(-item.frame.left, -item.frame.top));
	// A move alone changes only the offset; the surface is resized just when the width or height
	// differs.
	if (item.frame.Width() != old.Width()
		|| item.frame.Height() != old.Height())
		item.surface->SetFrame(item.frame.OffsetToCopy(0, 0));
	item.surface->Present(pixels, item.frame);
}


void
TrayPlacement::Present(std::vector<TrayItem>& items,
	const BPrivate::PixelView& pixels, BRect dirty)
{
	for (TrayItem& item : items) {
		if (item.surface == nullptr)
			continue;
		// A dirty span of x 10 to 30 over an item at 18 to 33 presents 18 to 30; an item outside
		// it gives an invalid rectangle.
		BRect area = dirty & item.frame;
		if (area.IsValid())
			item.surface->Present(pixels, area);
	}
}


std::vector<std::string>
TrayPlacement::Placements(const std::vector<TrayItem>& items) const
{
	std::vector<std::string> placements;
	for (const TrayItem& item : items) {
		std::string placement = "none";
		// A status notifier item says "sni" only once a watcher lists it.
		if (item.surface != nullptr) {
			placement = item.surface->Placement();
			// A surface that names no place is on the display, so Auto reports "xembed" here as
			// well.
			if (placement.empty())
				placement = fBackend == TrayBackend::Window ? "window"
															: "xembed";
		}
		placements.push_back(placement);
	}
	return placements;
}


BPoint
TrayPlacement::ToScreen(const std::vector<TrayItem>& items, BPoint point)
{
	for (const TrayItem& item : items) {
		if (!item.frame.Contains(point))
			continue;
		if (item.surface == nullptr)
			return point;
		// A large tray slot may show the item magnified.
		float magnification = item.surface->Magnification();
		// With the item at x = 18, magnification 2 and the surface at screen x = 100, window x =
		// 21 gives 100 + 3 * 2 = 106.
		BPoint local = point - item.frame.LeftTop();
		return item.surface->ScreenOrigin()
			+ BPoint(local.x * magnification, local.y * magnification);
	}
	return point;
}


BPoint
TrayPlacement::FromScreen(const std::vector<TrayItem>& items, BPoint point)
{
	for (const TrayItem& item : items) {
		if (item.surface == nullptr)
			continue;
		BPoint local = point - item.surface->ScreenOrigin();
		int32 magnification = item.surface->Magnification();
		if (magnification > 1) {
			// Rounds down, not towards zero: at magnification 2, 7 becomes 3, and -1 becomes -1
			// rather than 0, which would count a point just left of the item as inside it.
			local.x = floor(local.x / magnification);
			local.y = floor(local.y / magnification);
		}
		BRect size = item.frame.OffsetToCopy(0, 0);
		if (size.Contains(local))
			return local + item.frame.LeftTop();
	}
	return BPoint(-1, -1);
}
