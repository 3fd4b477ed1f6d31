// An item of the system tray: a window that X11Tray docks into the tray
// (XEmbed) or shows in its fallback window. Its content keeps its own size
// whatever size the embedder gives the X window, and sits centred in it.
// The margin shows the tray around the content: the window takes the
// visual the tray asks for (_NET_SYSTEM_TRAY_VISUAL) when it has alpha and
// a compositing manager runs (X11Tray decides), and is clear around its
// opaque content then; otherwise it borrows the tray's background
// (ParentRelative) where the depths allow. Its
// place on the screen is the tray's choice and one part of its window, so
// moves are never reported to the window.
//
// The icon is drawn at the display's scale, or twice the size in a tray
// whose slots are at least twice as high as the icon, and at the largest
// whole scale that shows it entire in a slot lower than that
// (TrayIconScale); its size hints ask for the size it is drawn at. A press
// or release anywhere in the window is the icon's, at the nearest point
// inside it.
#ifndef _X11_TRAY_ICON_H
#define _X11_TRAY_ICON_H

#include <atomic>

#include "X11Window.h"

namespace BPrivate {

class X11TrayIcon : public X11Window {
public:
	X11TrayIcon(X11Display& display, const SurfaceOptions& options,
		BMessenger events);

	// Display thread only: only the size of the frame means something.
	void ApplyFrame() override;

	// Display thread only, for the tray.
	int32 ContentWidth() const;
	int32 ContentHeight() const;
	bool IsShown() const { return fShown; }
	const std::string& ClassName() const { return fClassName; }
	const BMessenger& Events() const { return fEvents; }
	SurfaceColor Background() const { return fBackground; }
	// Display thread only: makes the X window with the tray's visual
	// (0: none asked for, or no tray), when that is one with alpha, and
	// with the display's otherwise.
	void UseTrayVisual(VisualID visual);
	// The window is about to be handed to an embedder: plain background
	// (a ParentRelative one would make a parent of another depth fail) and
	// its own size.
	void PrepareForEmbedder();
	// The window now lives in `parent` (root, the fallback or an embedder).
	void ParentChanged(Window parent);
	bool MayDock() const { return fDockable; }
	void SetDocked(bool docked) { fDocked = docked; }

	// Any thread: whether a system tray holds the icon now.
	bool IsDocked() const { return fDocked.load(); }
	// Any thread (the surface's, as it presents a frame): whether the
	// display thread should look at the tray around the icon once more
	// (LookAtTrayBackground); true once until that look has run.
	bool WantsBackgroundLook();
	// Display thread only: looks at the tray around the icon after a new
	// layout, or once more when looks are due.
	void LookAtTrayBackground(bool newLayout);

protected:
	bool OwnsPlace() const override { return false; }
	void SetKindProperties() override;
	void SetSizeHints() override;
	void Map() override;
	void Unmap() override;
	void Forget() override;
	void SizeChanged(int width, int height) override;
	void Reparented(const XReparentEvent& event) override;
	void MessageArrived(const XClientMessageEvent& event) override;
	void Mapped() override;
	void Exposed() override;

private:
	// In a tray, without alpha: takes for the window's background the
	// colours of the tray beside the window, row by row, where its margin
	// shows others. False when what the screen shows cannot be trusted
	// yet (the tray may have yet to paint): another look is due.
	bool CopyTrayBackground();
	// Takes the scale that a slot this high asks for (in a tray; the
	// display's elsewhere); true when it changed (the window then draws
	// everything again).
	bool Rescale(int slotHeight);
	// Tells the tray the size to give the window, when it is not the one
	// asked for last.
	void AskForSize();
	// Lays the content in a window width x height large: centred, or with
	// its edges in view when short of room. fromTray says the size is the
	// tray's (a notice of the server's), not the one the window had before
	// the tray heard of a new size, so that a shortage is the tray's.
	void Place(int width, int height, bool fromTray);

	// Display thread only.
	bool fParentRelative;
	// Embedded by a tray, whose slot may ask for a larger icon (the
	// fallback window only ever gives the icon the size it asked for).
	bool fInTray;
	bool fToldShort; // said once that the tray is short of room
	int fShownWidth; // the window's size the content was laid in
	int fShownHeight;
	// The size asked of the tray (hints and a resize): the content's, as
	// high as the tray's slot (fSlotHeight, 0: none known or too low) once
	// the tray has given one; asked again for a slot once per content size
	// and embedder, so that a tray that pads what it is asked for cannot
	// make it grow for ever.
	int32 fAskedWidth;
	int32 fAskedHeight;
	int32 fSlotHeight;
	bool fSlotAsked;
	const bool fDockable;
	std::atomic<bool> fDocked;
	// Looks left at the tray around the icon, and whether one is posted.
	std::atomic<int> fBackgroundLooks;
	std::atomic<bool> fBackgroundLookPosted;
};

} // namespace BPrivate

#endif // _X11_TRAY_ICON_H
