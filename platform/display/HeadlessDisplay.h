// The display of a process without a window server: every surface lives
// off screen, keeping its frame and origin so that coordinates still add
// up, and presenting nothing. The screen is 1920 by 1080 pixels; the
// pointer rests at (0, 0) with no button down, so events come only from
// whoever posts them (tests, the terminal preview). Activating a surface
// activates its window at once, as a window manager that obeys would.
//
// Without a desktop to ask, the scale is QM_SCALE's (1 when unset), so
// that windows can be drawn at a dense screen's scale off screen too.
//
// Surfaces are called from the threads of their windows; each guards its
// state with a mutex of its own. The display itself holds only its scale,
// fixed when it is made.
#ifndef _HEADLESS_DISPLAY_H
#define _HEADLESS_DISPLAY_H

#include <mutex>

#include "Display.h"

namespace BPrivate {

class HeadlessSurface : public Surface {
public:
	HeadlessSurface(const SurfaceOptions& options, BMessenger events);

	void Show() override;
	void Hide() override;
	void Activate() override;
	void SetFrame(BRect screenFrame) override;
	void SetTitle(const std::string& title) override;
	void Present(const PixelView& pixels, BRect area) override;
	BPoint ScreenOrigin() const override;

	bool IsShown() const;
	BRect Frame() const;
	// How many times Present was called, and the union of what it showed.
	int64 CountPresents() const;
	BRect PresentedArea() const;

private:
	mutable std::mutex fLock;
	SurfaceOptions fOptions;
	BMessenger fEvents;
	bool fShown;
	int64 fPresents;
	BRect fPresented;
};

class HeadlessDisplay : public Display {
public:
	// sayWhy: the user sits at a screen that we cannot draw on (a Wayland
	// session without an X server to reach): each window that is made
	// says so in one line on standard error, and lives off screen.
	explicit HeadlessDisplay(bool sayWhy = false);

	bool IsHeadless() const override;
	std::unique_ptr<Surface> CreateSurface(const SurfaceOptions& options,
		BMessenger events) override;
	BRect ScreenFrame() const override;
	void GetPointer(BPoint* where, uint32* buttons) const override;
	int32 Scale() const override { return fScale; }

private:
	const bool fSayWhy;
	const int32 fScale;
};

} // namespace BPrivate

#endif // _HEADLESS_DISPLAY_H
