// A menu's window: not decorated or placed by the window manager (override
// redirect), kept on the monitor where it is asked to open, and holding
// the pointer and keyboard while it is shown (see X11PopupGrab).
#ifndef _X11_POPUP_H
#define _X11_POPUP_H

#include "X11Window.h"

namespace BPrivate {

class X11Popup : public X11Window {
public:
	X11Popup(X11Display& display, const SurfaceOptions& options,
		BMessenger events);

protected:
	BRect Placed(BRect frame) const override;
	void AdjustAttributes(XSetWindowAttributes& attributes,
		unsigned long& mask) const override;
	Atom WindowType() const override;
	void Map() override;
	void Unmap() override;
	void Forget() override;
	void PointerCame() override;

private:
	static SurfaceOptions OnScreen(const X11Display& display,
		SurfaceOptions options);
};

} // namespace BPrivate

#endif // _X11_POPUP_H
