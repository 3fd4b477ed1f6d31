#include "X11Surface.h"

#include "X11Display.h"
#include "X11TrayIcon.h"
#include "X11Window.h"

namespace BPrivate {

X11Surface::X11Surface(X11Display& display, std::shared_ptr<X11Window> window) :
	fDisplay(display),
	fWindow(std::move(window)),
	fTrayIcon(std::dynamic_pointer_cast<X11TrayIcon>(fWindow))
{
	fDisplay.Post([window = fWindow] { window->Create(); });
}


X11Surface::~X11Surface()
{
	// The X window goes on the display thread; that thread's reference is
	// then the last one, so the X11Window ends there too.
	fTrayIcon.reset();
	fDisplay.Post([window = std::move(fWindow)] { window->Destroy(); });
}


void
X11Surface::Show()
{
	fDisplay.Post([window = fWindow] { window->Show(); });
}


void
X11Surface::Hide()
{
	fDisplay.Post([window = fWindow] { window->Hide(); });
}


void
X11Surface::Activate()
{
	fDisplay.Post([window = fWindow] { window->Activate(); });
}


void
X11Surface::SetFrame(BRect screenFrame)
{
	fWindow->StoreFrame(screenFrame);
	fDisplay.Post([window = fWindow] { window->ApplyFrame(); });
}


void
X11Surface::SetTitle(const std::string& title)
{
	fDisplay.Post([window = fWindow, title] { window->ApplyTitle(title); });
}


void
X11Surface::SetContentOffset(BPoint offset)
{
	fWindow->StoreContentOffset(offset);
}


void
X11Surface::Present(const PixelView& pixels, BRect area)
{
	fWindow->Present(pixels, area);
	// A tray that had yet to paint around the icon when it was laid out
	// has had a frame's time since.
	if (fTrayIcon && fTrayIcon->WantsBackgroundLook()) {
		fDisplay.Post(
			[icon = fTrayIcon] { icon->LookAtTrayBackground(false); });
	}
}


BPoint
X11Surface::ScreenOrigin() const
{
	return fWindow->Origin();
}


int32
X11Surface::Magnification() const
{
	return fWindow->Magnification();
}


Window
X11Surface::XWindow() const
{
	return fWindow->Id();
}

std::string
X11Surface::Placement() const
{
	if (!fTrayIcon)
		return std::string();
	return fTrayIcon->IsDocked() ? "xembed" : "window";
}

} // namespace BPrivate
