#include "NotifierSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ItemState.h"
#include "NotifierCore.h"
#include "NotifierItem.h"
#include "RuntimeDirectory.h"

namespace BPrivate {

NotifierSurface::NotifierSurface(std::shared_ptr<NotifierCore> core,
	const SurfaceOptions& options, BMessenger events) :
	fCore(std::move(core)),
	fState(std::make_shared<ItemState>()),
	fSerial(fCore->NextSerial()),
	fShown(false),
	fWidth(std::max<int32>(1, (int32)std::ceil(options.frame.Width()) + 1)),
	fHeight(std::max<int32>(1, (int32)std::ceil(options.frame.Height()) + 1)),
	fOffset(options.contentOffset),
	fScale(1),
	fPixels((size_t)fWidth * fHeight, 0),
	fToolTips(options.toolTips),
	fToolTipListener(0)
{
	fState->title = options.title;
	fState->events = events;
	fState->icons.resize(std::size(kItemPixmapSizes));
	// Without a theme of its own the item still shows through its
	// pixmaps, only not exactly at every size. A theme takes new files
	// with every change, for as long as the meter runs: on a disk that is
	// wear and journal for nothing a session needs, so it is made only in
	// memory.
	std::string error;
	std::string base = IconThemeBase(UserRuntimeDirectory(&error), &error);
	if (!base.empty() && fTheme.Open(base, fSerial, &error)) {
		fState->iconThemePath = fTheme.Path();
		// Room for every name the theme makes: a change allocates nothing.
		fState->iconName.reserve(64);
	} else {
		fprintf(stderr, "deskbar: no icon theme for the item: %s\n",
			error.c_str());
	}
	UpdateGeometry();
	LayOut();
	if (fToolTips != nullptr) {
		ToolTipMayHaveChanged();
		fToolTipListener = fToolTips->AddListener(
			[this] { ToolTipMayHaveChanged(); });
	}
}


NotifierSurface::~NotifierSurface()
{
	if (fToolTips != nullptr)
		fToolTips->RemoveListener(fToolTipListener);
	Hide();
}


void
NotifierSurface::Show()
{
	if (fShown)
		return;
	fShown = true;
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->gone = false;
		fState->iconPending = false;
	}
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
	{
		// What is still on its way to the bus thread finds the item gone:
		// a host that has seen the item go must hear nothing more of it.
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->gone = true;
		fState->listed = false;
	}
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
	// What was drawn stays where it was until the next present.
	std::vector<uint32_t> pixels((size_t)width * height * fScale * fScale, 0);
	int32 oldStride = fWidth * fScale;
	int32 newStride = width * fScale;
	for (int32 y = 0; y < std::min(height, fHeight) * fScale; y++) {
		std::copy_n(fPixels.begin() + (size_t)y * oldStride,
			std::min(newStride, oldStride),
			pixels.begin() + (size_t)y * newStride);
	}
	fPixels.swap(pixels);
	fWidth = width;
	fHeight = height;
	UpdateGeometry();
	LayOut();
	Publish(PixelArea());
	ToolTipMayHaveChanged();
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
	ToolTipMayHaveChanged();
}


void
NotifierSurface::Present(const PixelView& pixels, BRect area)
{
	if (pixels.bits == nullptr)
		return;
	// The window draws at the display's scale: the item's pixels are kept
	// as drawn, each unit scale x scale of them.
	int32 scale = std::max<int32>(1, pixels.scale);
	if (scale != fScale) {
		fScale = scale;
		fPixels.assign((size_t)fWidth * fHeight * scale * scale, 0);
		LayOut();
	}
	// Window unit (x, y) is the item's unit (x, y) + offset.
	BRect item(-fOffset.x, -fOffset.y, -fOffset.x + fWidth - 1,
		-fOffset.y + fHeight - 1);
	BRect copy = area & pixels.bounds & item;
	if (!copy.IsValid())
		return;
	int32 stride = fWidth * scale;
	int32 left = ((int32)copy.left - (int32)pixels.bounds.left) * scale;
	int32 count = ((int32)copy.right - (int32)copy.left + 1) * scale;
	int32 target = ((int32)copy.left + (int32)fOffset.x) * scale;
	PixelArea changed;
	for (int32 y = (int32)copy.top; y <= (int32)copy.bottom; y++) {
		for (int32 dy = 0; dy < scale; dy++) {
			int32 sourceRow = (y - (int32)pixels.bounds.top) * scale + dy;
			int32 targetRow = (y + (int32)fOffset.y) * scale + dy;
			const uint32_t* row = (const uint32_t*)((const uint8*)pixels.bits
									  + (size_t)sourceRow * pixels.bytesPerRow)
				+ left;
			uint32_t* kept = fPixels.data() + (size_t)targetRow * stride
				+ target;
			// Only the span from the first pixel that differs to the last.
			auto first = std::mismatch(row, row + count, kept);
			if (first.first == row + count)
				continue;
			int32 from = (int32)(first.first - row);
			int32 to = count;
			while (to > from && row[to - 1] == kept[to - 1])
				to--;
			std::copy(row + from, row + to, kept + from);
			changed.Include(
				{ target + from, targetRow, target + to, targetRow + 1 });
		}
	}
	Publish(changed);
}


BPoint
NotifierSurface::ScreenOrigin() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->screenOrigin;
}


std::string
NotifierSurface::Placement() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->listed ? "sni" : "none";
}


void
NotifierSurface::UpdateGeometry()
{
	std::lock_guard<std::mutex> lock(fState->lock);
	fState->halfSize = BPoint(fWidth / 2, fHeight / 2);
	fState->center = fState->halfSize - fOffset;
}


void
NotifierSurface::LayOut()
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		for (size_t i = 0; i < fState->icons.size(); i++) {
			fState->icons[i].LayOut(kItemPixmapSizes[i], fWidth, fHeight,
				fScale);
		}
	}
	fTheme.LayOut(fWidth, fHeight, fScale);
	fStale = { 0, 0, fWidth * fScale, fHeight * fScale };
}


void
NotifierSurface::Publish(PixelArea changed)
{
	changed.Include(fStale);
	if (changed.IsEmpty()) {
		// A host found the item at a size its theme does not write: all
		// sizes now, not with the next change, which may be long coming.
		if (!fTheme.IsOpen() || !fTheme.Asked())
			return;
		changed = { 0, 0, fWidth * fScale, fHeight * fScale };
	}
	fStale = PixelArea();
	bool post = false;
	fTheme.Write(fPixels.data(), fWidth * fScale, changed);
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		for (ItemPixmap& icon : fState->icons)
			icon.Convert(fPixels.data(), fWidth * fScale, changed);
		fState->iconName = fTheme.Name();
		post = fShown && !fState->iconPending;
		if (fShown)
			fState->iconPending = true;
	}
	if (post)
		fCore->IconChanged(fSerial);
}


// The tip of the view in the item's part of the window.
void
NotifierSurface::ToolTipMayHaveChanged()
{
	if (fToolTips == nullptr)
		return;
	BRect part(-fOffset.x, -fOffset.y, -fOffset.x + fWidth - 1,
		-fOffset.y + fHeight - 1);
	// Read into room kept on both sides: a tip that follows every sample
	// allocates nothing once the room suffices.
	fToolTips->TextIn(part, &fToolTipText);
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		if (fToolTipText == fState->toolTip)
			return;
		if (fToolTipText.size() > fState->toolTip.capacity())
			fState->toolTip.reserve(fToolTipText.capacity());
		fState->toolTip = fToolTipText;
	}
	fCore->ToolTipChanged(fSerial);
}

} // namespace BPrivate
