// A tray item's surface when a status notifier host shows it: called in
// the tray window's thread like any surface, it turns each present into
// the item's square pixmaps (as drawn, at the display's scale, and twice
// that) and hands them to the item's object on the bus, which tells the
// host (NewIcon) only when the pixels changed. The tool tip of the view it
// shows goes the same way (NewToolTip), only when its text changed; the
// window's views change it with the window locked, as the surface is
// called.
#ifndef STATUS_NOTIFIER_SURFACE_H
#define STATUS_NOTIFIER_SURFACE_H

#include <memory>
#include <vector>

#include "Display.h"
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

private:
	void UpdateGeometry();
	void Publish();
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

	ItemPixmap fSent;
	const std::shared_ptr<ToolTipAreas> fToolTips;
	int32 fToolTipListener;
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_SURFACE_H
