// Docking of tray icons (X11TrayIcon) into the system tray, on the display
// thread only.
//
// The tray is whoever owns _NET_SYSTEM_TRAY_S<screen>. A shown icon asks
// it to dock the icon's window (SYSTEM_TRAY_REQUEST_DOCK, XEmbed); the
// tray reparents and maps it. The root window is watched for the MANAGER
// announcement of a new or restarted tray, and the tray's window for its
// end. With no tray, shown icons live side by side in a small top-level
// window of the display's own (the fallback), and move into the tray as
// soon as one appears; when the tray goes, they come back to it.
//
// Moving the tray's panel moves the icons without telling them, so the
// windows between an icon and the root are watched too: when one moves,
// the icons find out where they are now.
#ifndef _X11_TRAY_H
#define _X11_TRAY_H

#include <vector>

#include <X11/Xlib.h>

namespace BPrivate {

class X11Display;
class X11TrayIcon;

class X11Tray {
public:
	explicit X11Tray(X11Display& display);
	~X11Tray();

	X11Tray(const X11Tray&) = delete;
	X11Tray& operator=(const X11Tray&) = delete;

	// Looks for a running tray; events for the root must be selected.
	void Start();
	// Takes the events that concern docking. True when it took this one.
	bool HandleEvent(const XEvent& event);

	// The icon was shown: docks it, or shows it in the fallback.
	void Add(X11TrayIcon* icon);
	// The icon was hidden, or is going (`destroying`: its window is about
	// to be destroyed, so it need not be taken back).
	void Remove(X11TrayIcon* icon, bool destroying);
	// The icon wants a new size.
	void Resized(X11TrayIcon* icon);
	// The icon's window was reparented (by us, the tray or the server).
	void Reparented(X11TrayIcon* icon, Window parent);
	// A notice that the tray took the icon in came when the icon had moved
	// on already. `serial` is the notice's: one that follows the last
	// request to dock answers it, and the icon counts as docked, so that a
	// tray that pulls it out again is asked again.
	void TookIn(X11TrayIcon* icon, unsigned long serial);

	Window Manager() const { return fManager; }
	Window Fallback() const { return fFallback; }

private:
	enum class Place { Docking, Docked, Fallback };
	struct Icon {
		X11TrayIcon* window;
		Place place;
		int redocks;         // asked again since the tray last changed
		unsigned long asked; // serial of the last request to dock
	};

	Icon* Find(X11TrayIcon* window);
	void LookForManager();
	void ManagerChanged(Window manager);
	void Dock(Icon& icon);
	// The visual the tray asks its icons to use; 0 when it names none.
	VisualID ManagerVisual() const;
	// Whether a compositing manager runs on the screen (owns
	// _NET_WM_CM_S<screen>): only then does a window's alpha show.
	bool IsComposited();
	void ToFallback(Icon& icon);
	void LeaveFallback(Icon& icon);
	void CreateFallback(const X11TrayIcon& first);
	void LayoutFallback();
	void WatchAncestors();
	void RefreshOrigins();
	void SendQuitRequests();

	X11Display& fDisplay;
	Window fManager;
	Window fFallback;
	bool fFallbackMapped;
	int fFallbackWidth;
	Atom fCompositorSelection; // interned on first use
	std::vector<Icon> fIcons;
	std::vector<Window> fWatched;
};

} // namespace BPrivate

#endif // _X11_TRAY_H
