#include "NotifierSurface.h"

#include <algorithm>
#include <cmath>


#include "ItemState.h"
#include "NotifierCore.h"
#include "NotifierItem.h"

namespace BPrivate {

NotifierSurface::NotifierSurface(std::shared_ptr<NotifierCore> core,
	const SurfaceOptions& options, BMessenger events)
	:
	fCore(std::move(core)),
	fState(std::make_shared<ItemState>()),
	fSerial(fCore->NextSerial()),
	fShown(false),
	fWidth(std::max<int32>(1, (int32)std::ceil(options.frame.Width()) + 1)),
	fHeight(std::max<int32>(1, (int32)std::ceil(options.frame.Height()) + 1)),
	fOffset(options.contentOffset),
	fPixels((size_t)fWidth * fHeight, 0)
{
	fState->title = options.title;
	fState->events = events;
	UpdateGeometry();
}


NotifierSurface::~NotifierSurface()
{
	Hide();
}


void
NotifierSurface::Show()
{
	if (fShown)
		return;
	fShown = true;
	NotifierCore* core = fCore.get();
	int32 serial = fSerial;
	std::shared_ptr<ItemState> state = fState;
	core->Loop().Post([core, serial, state] { core->AddItem(serial, state); });
}


void
NotifierSurface::Hide()
{
	if (!fShown)
		return;
	fShown = false;
	NotifierCore* core = fCore.get();
	int32 serial = fSerial;
	core->Loop().Post([core, serial] { core->RemoveItem(serial); });
}


void
NotifierSurface::Activate()
{
}


void
NotifierSurface::SetFrame(BRect frame)
{
	int32 width = std::max<int32>(1, (int32)std::ceil(frame.Width()) + 1);
	int32 height = std::max<int32>(1, (int32)std::ceil(frame.Height()) + 1);
	if (width == fWidth && height == fHeight)
		return;
	std::vector<uint32_t> pixels((size_t)width * height, 0);
	for (int32 y = 0; y < std::min(height, fHeight); y++) {
		std::copy_n(fPixels.begin() + (size_t)y * fWidth,
			std::min(width, fWidth), pixels.begin() + (size_t)y * width);
	}
	fPixels.swap(pixels);
	fWidth = width;
	fHeight = height;
	UpdateGeometry();
	Publish();
}


void
NotifierSurface::SetTitle(const std::string& title)
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		if (fState->title == title)
			return;
		fState->title = title;
	}
	NotifierCore* core = fCore.get();
	int32 serial = fSerial;
	core->Loop().Post([core, serial] {
		if (NotifierItem* item = core->FindItem(serial))
			item->TitleChanged();
	});
}


void
NotifierSurface::SetContentOffset(BPoint offset)
{
	fOffset = offset;
	UpdateGeometry();
}


void
NotifierSurface::Present(const PixelView& pixels, BRect area)
{
	if (pixels.bits == nullptr)
		return;
	// Window pixel (x, y) is the item's pixel (x, y) + offset.
	BRect item(-fOffset.x, -fOffset.y, -fOffset.x + fWidth - 1,
		-fOffset.y + fHeight - 1);
	BRect copy = area & pixels.bounds & item;
	if (!copy.IsValid())
		return;
	int32 left = (int32)copy.left;
	int32 right = (int32)copy.right;
	for (int32 y = (int32)copy.top; y <= (int32)copy.bottom; y++) {
		const uint32_t* row = (const uint32_t*)((const uint8*)pixels.bits
			+ (size_t)(y - (int32)pixels.bounds.top) * pixels.bytesPerRow)
			- (int32)pixels.bounds.left;
		std::copy(row + left, row + right + 1, fPixels.begin()
			+ (size_t)(y + (int32)fOffset.y) * fWidth + left
			+ (int32)fOffset.x);
	}
	Publish();
}


BPoint
NotifierSurface::ScreenOrigin() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->screenOrigin;
}


ItemPixmap
NotifierSurface::Pixmap(bool large) const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return large ? fState->largeIcon : fState->icon;
}


void
NotifierSurface::UpdateGeometry()
{
	std::lock_guard<std::mutex> lock(fState->lock);
	fState->halfSize = BPoint(fWidth / 2, fHeight / 2);
	fState->center = fState->halfSize - fOffset;
}


void
NotifierSurface::Publish()
{
	ItemPixmap icon = MakeItemPixmap(fPixels.data(), fWidth, fHeight, fWidth,
		1);
	if (icon == fSent)
		return;
	ItemPixmap large = MakeItemPixmap(fPixels.data(), fWidth, fHeight,
		fWidth, 2);
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->icon = icon;
		fState->largeIcon = std::move(large);
	}
	fSent = std::move(icon);
	NotifierCore* core = fCore.get();
	int32 serial = fSerial;
	core->Loop().Post([core, serial] {
		if (NotifierItem* item = core->FindItem(serial))
			item->IconChanged();
	});
}

} // namespace BPrivate
