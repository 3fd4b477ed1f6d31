// A top-level window that the window manager frames: it takes the focus,
// answers the manager's close and ping, says whether the user may resize
// it, and is withdrawn when hidden so that no manager keeps an icon of it.
// A frame that lies off every monitor is moved onto the nearest one. Its
// content lands where the window asked to be (static gravity: the frame
// goes around it). A dialog is one of the application's transient windows,
// of the dialog type.
#ifndef _X11_DECORATED_WINDOW_H
#define _X11_DECORATED_WINDOW_H

#include "X11Window.h"

namespace BPrivate {

class X11DecoratedWindow : public X11Window {
public:
	X11DecoratedWindow(X11Display& display, const SurfaceOptions& options,
		BMessenger events);

	void Activate() override;

protected:
	BRect Placed(BRect frame) const override;
	bool TakesFocus() const override { return true; }
	Atom WindowType() const override;
	void SetKindProperties() override;
	void SetSizeHints() override;
	void Unmap() override;
	void Mapped() override;

private:
	static SurfaceOptions OnMonitors(const X11Display& display,
		SurfaceOptions options);

	const bool fResizable;
	const bool fDialog;
	bool fActivatePending; // display thread only
};

} // namespace BPrivate

#endif // _X11_DECORATED_WINDOW_H
