#include "ToolTipPixels.h"

#include <atomic>

#include "ScreenPlacement.h"

namespace BPrivate {

namespace {

// How far below the pointer's hot spot a tip starts, so that a pointer of
// the usual size does not cover it; above the pointer it keeps this far.
constexpr float kBelowPointer = 20;
constexpr float kAbovePointer = 4;

// Constant-initialised, so that a registration made while libbe loads
// finds it whatever order its parts start in.
constinit std::atomic<ToolTipDrawer> sDrawer = nullptr;

} // namespace


PixelView
ToolTipPicture::View() const
{
	PixelView view;
	if (pixels.empty())
		return view;
	view.bits = pixels.data();
	view.bytesPerRow = width * scale * 4;
	view.bounds = Bounds();
	view.scale = scale;
	return view;
}


void
RegisterToolTipDrawer(ToolTipDrawer drawer)
{
	sDrawer.store(drawer, std::memory_order_release);
}


ToolTipPicture
DrawRegisteredToolTip(const std::string& text, int32 scale)
{
	ToolTipDrawer drawer = sDrawer.load(std::memory_order_acquire);
	if (drawer == nullptr)
		return ToolTipPicture();
	return drawer(text, scale);
}


BRect
PlaceToolTip(BPoint size, BPoint pointer, const std::vector<BRect>& monitors,
	BRect fallback)
{
	BRect monitor = MonitorAt(monitors, pointer, fallback);
	BRect tip(0, 0, size.x - 1, size.y - 1);
	tip.OffsetTo(pointer.x, pointer.y + kBelowPointer);
	if (tip.bottom > monitor.bottom)
		tip.OffsetTo(tip.left, pointer.y - kAbovePointer - size.y);
	if (tip.right > monitor.right)
		tip.OffsetBy(monitor.right - tip.right, 0);
	if (tip.left < monitor.left)
		tip.OffsetBy(monitor.left - tip.left, 0);
	if (tip.top < monitor.top)
		tip.OffsetBy(0, monitor.top - tip.top);
	return tip;
}

} // namespace BPrivate
