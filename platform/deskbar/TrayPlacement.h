/*
 * Where the tray's items show, and the fan-out of the window's pixels to
 * them. Each item is a surface of its own that shows the item's part of the
 * window and sends its events back in window coordinates. Where the
 * surfaces live is decided at run time (TrayBackend.h): a status notifier
 * item on the session bus while a host is there, else an icon of the X11
 * system tray (or of the display's own tray window). When a host comes or
 * goes, every item moves, views and settings untouched.
 *
 * Thread: made in the window's constructor; everything else in the
 * window's thread with the window locked. hostChanged is called from the
 * bus's thread and must only post to the window.
 */
#ifndef TRAY_PLACEMENT_H
#define TRAY_PLACEMENT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Messenger.h>
#include <Point.h>
#include <Rect.h>

#include "Display.h"
#include "TrayBackend.h"
#include "TrayItem.h"

namespace BPrivate {
class StatusNotifierTray;
class ToolTipAreas;
} // namespace BPrivate

class TrayPlacement {
public:
	// events: where the surfaces send their events (the window).
	TrayPlacement(TrayBackend backend, const BMessenger& events,
		std::function<void()> hostChanged);
	~TrayPlacement();

	// Whether the items show on the X display (in its tray, or the window
	// of the tray's own), and nowhere else.
	bool ShowsOnDisplay() const { return fPlacement == Placement::Display; }

	// Gives the item a surface where items show now, and shows its pixels
	// there; nothing while they show nowhere.
	void Show(TrayItem& item, const BPrivate::PixelView& pixels,
		const std::shared_ptr<BPrivate::ToolTipAreas>& toolTips);
	// Looks again where items should show; when that changed, every item
	// leaves its old place before it shows in the new one, so that no panel
	// shows it twice. True when it changed.
	bool Update(std::vector<TrayItem>& items, const BPrivate::PixelView& pixels,
		const std::shared_ptr<BPrivate::ToolTipAreas>& toolTips);

	// The item's frame in the window changed from old.
	void Moved(TrayItem& item, BRect old, const BPrivate::PixelView& pixels);
	// Shows the dirty part of the window on each item it covers.
	void Present(std::vector<TrayItem>& items,
		const BPrivate::PixelView& pixels, BRect dirty);

	// Where each item shows now ("sni", "xembed", "window", "none").
	std::vector<std::string> Placements(
		const std::vector<TrayItem>& items) const;

	// Between the window's coordinates and the screen's, through the
	// surface of the item under the point. A point on no item maps to
	// itself on the way out and to (-1, -1) on the way in.
	static BPoint ToScreen(const std::vector<TrayItem>& items, BPoint point);
	static BPoint FromScreen(const std::vector<TrayItem>& items, BPoint point);

private:
	enum class Placement { Notifier, Display, None };

	Placement _Choose() const;

	TrayBackend fBackend;
	BMessenger fEvents;
	std::unique_ptr<BPrivate::StatusNotifierTray> fNotifier;
	Placement fPlacement;
};

#endif // TRAY_PLACEMENT_H
