/*
 * Records what windows ask of a display instead of drawing it. The display hands out surfaces;
 * their setters store into the surface's own fields and their getters return copies, both under
 * that surface's lock, so threads may overlap. Activate alone sends something back, through the
 * messenger given at creation.
 */
#include "HeadlessDisplay.h"

#include <cstdio>
#include <cstdlib>

#include <AppDefs.h>
#include <Message.h>

#include "DisplayScale.h"

namespace BPrivate {

HeadlessSurface::HeadlessSurface(const SurfaceOptions& options,
	BMessenger events) :
	fOptions(options),
	fEvents(events),
	fShown(false),
	fPresents(0)
{
}


void
HeadlessSurface::Show()
{
	std::lock_guard<std::mutex> lock(fLock);
	fShown = true;
}


void
HeadlessSurface::Hide()
{
	std::lock_guard<std::mutex> lock(fLock);
	fShown = false;
}


void
HeadlessSurface::Activate()
{
	BMessage activated(B_WINDOW_ACTIVATED);
	activated.AddBool("active", true);
	// No lock is needed, as fEvents is not changed after construction. The zero timeout keeps a
	// full message queue from holding up the caller.
	fEvents.SendMessage(&activated, nullptr, 0);
}


void
HeadlessSurface::SetFrame(BRect screenFrame)
{
	std::lock_guard<std::mutex> lock(fLock);
	fOptions.frame = screenFrame;
}


void
HeadlessSurface::SetTitle(const std::string& title)
{
	std::lock_guard<std::mutex> lock(fLock);
	fOptions.title = title;
}


void
HeadlessSurface::Present(const PixelView&, BRect area)
{
	std::lock_guard<std::mutex> lock(fLock);
	fPresents++;
	// The first area is taken as it is, because a union with the invalid initial rectangle would
	// stretch it towards (0, 0).
	fPresented = fPresented.IsValid() ? (fPresented | area) : area;
}


BPoint
HeadlessSurface::ScreenOrigin() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fOptions.frame.LeftTop();
}


bool
HeadlessSurface::IsShown() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fShown;
}


BRect
HeadlessSurface::Frame() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fOptions.frame;
}


int64
HeadlessSurface::CountPresents() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fPresents;
}


BRect
HeadlessSurface::PresentedArea() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fPresented;
}


// With no resources or second variable passed, QM_SCALE alone decides: "2" gives 2, while "2x"
// does not parse and gives 1.
HeadlessDisplay::HeadlessDisplay(bool sayWhy) :
	fSayWhy(sayWhy),
	fScale(ChooseDisplayScale(nullptr, nullptr, getenv("QM_SCALE")))
{
}


bool
HeadlessDisplay::IsHeadless() const
{
	return true;
}


std::unique_ptr<Surface>
HeadlessDisplay::CreateSurface(const SurfaceOptions& options, BMessenger events)
{
	if (fSayWhy && options.kind == SurfaceKind::Normal) {
		fprintf(stderr, "display: no X display to show the window \"%s\" on\n",
			options.title.c_str());
	}
	return std::make_unique<HeadlessSurface>(options, events);
}


BRect
HeadlessDisplay::ScreenFrame() const
{
	// BRect edges are inclusive, so 1919 as the right edge makes 1920 pixels.
	return BRect(0, 0, 1919, 1079);
}


void
HeadlessDisplay::GetPointer(BPoint* where, uint32* buttons) const
{
	if (where != nullptr)
		*where = BPoint(0, 0);
	if (buttons != nullptr)
		*buttons = 0;
}

} // namespace BPrivate
