// A window's handle on its X11Window: what the window's threads call. It
// shares the X11Window with the display thread; deleting the handle posts
// the window's destruction and lets go, so the display thread may still
// finish what it had queued for it.
#ifndef _X11_SURFACE_H
#define _X11_SURFACE_H

#include <memory>

#include <X11/Xlib.h>

#include "Display.h"

namespace BPrivate {

class X11Display;
class X11TrayIcon;
class X11Window;

class X11Surface : public Surface {
public:
	X11Surface(X11Display& display, std::shared_ptr<X11Window> window);
	~X11Surface() override;

	void Show() override;
	void Hide() override;
	void Activate() override;
	void SetFrame(BRect screenFrame) override;
	void SetTitle(const std::string& title) override;
	void SetContentOffset(BPoint offset) override;
	void Present(const PixelView& pixels, BRect area) override;
	BPoint ScreenOrigin() const override;
	std::string Placement() const override;
	int32 Magnification() const override;

	// The X window, once the display thread has made it (after
	// X11Display::Sync, for instance); None before.
	Window XWindow() const;

private:
	X11Display& fDisplay;
	std::shared_ptr<X11Window> fWindow;
	// The same window when it is a tray icon; null otherwise.
	std::shared_ptr<X11TrayIcon> fTrayIcon;
};

} // namespace BPrivate

#endif // _X11_SURFACE_H
