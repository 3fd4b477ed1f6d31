// A tray item's surface when a status notifier host shows it: called in
// the tray window's thread like any surface, it keeps the item's pixels as
// the window drew them and, of each present, takes only the pixels that
// changed into the item's pixmaps (ItemPixmap.h), in place, and writes
// them under a new name into the item's icon theme (ItemIconTheme.h), for
// hosts that look the item up by name at their own size (the theme is
// made only in memory: without, the pixmaps alone show it). The item's
// object on the bus then tells the host (NewIcon) once for however many
// changes came before it could: a present that changes no pixel converts
// nothing and wakes nobody. Once laid out for the item's size and scale,
// a present allocates nothing. The tool tip of the view it shows goes the
// same way (NewToolTip), only when its text changed; the window's views
// change it with the window locked, as the surface is called.
#ifndef STATUS_NOTIFIER_SURFACE_H
#define STATUS_NOTIFIER_SURFACE_H

#include <memory>
#include <string>
#include <vector>

#include "Display.h"
#include "ItemIconTheme.h"
#include "ItemPixmap.h"
#include "ToolTipAreas.h"

namespace BPrivate {

class NotifierCore;
struct ItemState;

class NotifierSurface : public Surface {
public:
	NotifierSurface(std::shared_ptr<NotifierCore> core,
		const SurfaceOptions& options, BMessenger events);
	~NotifierSurface() override;

	void Show() override;
	void Hide() override;
	void Activate() override;
	void SetFrame(BRect frame) override;
	void SetTitle(const std::string& title) override;
	void SetContentOffset(BPoint offset) override;
	void Present(const PixelView& pixels, BRect area) override;
	BPoint ScreenOrigin() const override;
	// "sni" once the watcher lists the item, "none" until then.
	std::string Placement() const override;

private:
	void UpdateGeometry();
	// Lays the pixmaps out for the item's size and scale; what was drawn
	// is converted again with the next publish.
	void LayOut();
	void Publish(PixelArea changed);
	void ToolTipMayHaveChanged();

	std::shared_ptr<NotifierCore> fCore;
	std::shared_ptr<ItemState> fState;
	const int32 fSerial;
	bool fShown;
	int32 fWidth;
	int32 fHeight;
	BPoint fOffset;
	int32 fScale;                  // device pixels per unit, as presented
	std::vector<uint32_t> fPixels; // fWidth by fHeight units
	PixelArea fStale;              // not yet in the pixmaps as laid out
	ItemIconTheme fTheme;
	const std::shared_ptr<ToolTipAreas> fToolTips;
	int32 fToolTipListener;
	std::string fToolTipText; // the tip as last read, its room kept
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_SURFACE_H
