// The window-server side of the platform: one display per process, chosen
// on first use (X11 when DISPLAY names a server that answers, headless
// otherwise). A BWindow owns one Surface per on-screen area it shows; the
// display hands events back as messages through the window's messenger
// (B_MOUSE_DOWN with "where" in window coordinates, "buttons", "modifiers",
// "clicks"; B_MOUSE_UP; B_MOUSE_MOVED; B_KEY_DOWN/B_KEY_UP with "bytes",
// "key", "modifiers"; B_QUIT_REQUESTED; kMsgRedraw; B_WINDOW_ACTIVATED with
// "active"; B_WINDOW_MOVED with "where", the new screen position of the
// surface's origin; B_WINDOW_RESIZED with "width" and "height", floats, the
// new size of the window's content as BRect widths), so events for a window
// that has gone are dropped by the messenger, never delivered to freed
// memory.
//
// An X11 display outlives its server: surfaces wait off screen until
// another answers at DISPLAY (see WatchLoss).
//
// The display knows pixels and nothing of the interface kit: a window hands
// it a PixelView of its own bits and the colours it wants in the options.
//
// Everything the display says of places and sizes (frames, points, the
// screen and its monitors) is in platform units; it shows each unit as
// Scale() x Scale() device pixels, and a window draws its pixels at that
// scale (its PixelView says which).
//
// Every Surface call may come from any window thread; implementations hand
// the work to the display's own thread or lock as they need.
#ifndef _PRIVATE_DISPLAY_H
#define _PRIVATE_DISPLAY_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Messenger.h>
#include <Rect.h>

namespace BPrivate {

class ToolTipAreas;

// Asks a window to draw and present everything again ("where" absent) or
// the rectangle "frame".
enum { kMsgRedraw = '_UPD' };

enum class SurfaceKind {
	Normal,   // a decorated top-level window
	Popup,    // a menu: override-redirect, no decoration, takes the grab
	TrayIcon, // an item of the system tray: docked into a tray manager
};

// Pixels as a window keeps them: 32 bits each, the bytes blue, green, red
// and alpha (alpha is not shown), `bytesPerRow` apart. `bounds` gives the
// window coordinates of the first and the last unit, both edges in, as a
// BRect does; each unit is `scale` x `scale` pixels, so the view holds
// (bounds' width + 1) x scale pixels in a row and as many times its height
// in rows. An empty view (bits null) presents nothing.
struct PixelView {
	const void* bits = nullptr;
	int32 bytesPerRow = 0;
	BRect bounds;
	int32 scale = 1;
};

struct SurfaceColor {
	uint8 red = 0;
	uint8 green = 0;
	uint8 blue = 0;
};

struct SurfaceOptions {
	SurfaceKind kind = SurfaceKind::Normal;
	BRect frame; // screen coordinates; for tray icons, the size
	std::string title;
	std::string className; // WM_CLASS and the like
	// What shows where the window has not presented yet, and around a
	// tray icon that its tray gives more room than it needs.
	SurfaceColor background;
	// Where the window's (0, 0) lies in the surface: Present places window
	// pixel (x, y) at surface pixel (x, y) + contentOffset, events carry
	// window coordinates, and the window's (0, 0) lies on the screen at
	// ScreenOrigin() + contentOffset (a window that asks for an offset
	// converts with it: BWindow::WindowToScreen).
	BPoint contentOffset;
	// Normal windows: whether the user may resize it (a fixed size is
	// given to the window manager otherwise), and whether it is a dialog
	// (an alert), which window managers keep with the application's other
	// windows, above them.
	bool resizable = true;
	bool dialog = false;
	// Tray icons: whether the icon may dock into a system tray; when not,
	// it shows in the display's own window for tray icons.
	bool dockable = true;
	// The tool tips of the window's views (ToolTipAreas.h), which the
	// surface shows for the part it shows; null: none.
	std::shared_ptr<ToolTipAreas> toolTips;
};

class Surface {
public:
	virtual ~Surface() = default;

	virtual void Show() = 0;
	virtual void Hide() = 0;
	virtual void Activate() = 0;
	virtual void SetFrame(BRect screenFrame) = 0;
	virtual void SetTitle(const std::string& title) = 0;
	// Moves where the window's (0, 0) lies in the surface, for a surface
	// that shows a part of its window which has moved (a tray item after
	// the items before it changed width). Displays that place nothing by
	// it need not care.
	virtual void SetContentOffset(BPoint offset) { (void)offset; }
	// Shows the part `area` of pixels (window coordinates) at the same
	// place of the surface. Never waits for the server. A window presents
	// only what its drawing changed, all of what the surface asks for
	// again (kMsgRedraw), and everything once the surface is new or shown
	// again; a surface that keeps its own copy may send still less, only
	// what differs from it.
	virtual void Present(const PixelView& pixels, BRect area) = 0;
	// Where the surface's (0, 0) lies on the screen now.
	virtual BPoint ScreenOrigin() const = 0;
	// Where a tray item shows now, in a word ("xembed", "window"), for
	// people who ask; empty when the surface has nothing to say.
	virtual std::string Placement() const { return std::string(); }
	// How many screen units one window unit covers on the surface: 1, but
	// for a tray icon that a large tray slot shows magnified.
	virtual int32 Magnification() const { return 1; }
};

class Display {
public:
	virtual ~Display() = default;

	// The process's display, made on first call.
	static Display& Default();

	virtual bool IsHeadless() const = 0;
	virtual std::unique_ptr<Surface>
	CreateSurface(const SurfaceOptions& options, BMessenger events) = 0;
	virtual BRect ScreenFrame() const = 0;
	// The monitors that make up the screen, as they are now: never empty
	// (a screen whose monitors are unknown is one monitor).
	virtual std::vector<BRect> Monitors() const { return { ScreenFrame() }; }
	// The pointer's position and buttons, for GetMouse outside a message.
	virtual void GetPointer(BPoint* where, uint32* buttons) const = 0;
	// Device pixels per platform unit, fixed for the display's life; see
	// DisplayScale.h.
	virtual int32 Scale() const { return 1; }
	// Any thread: `lost` is called, from a thread of the display's, each
	// time the display loses its server; its windows then wait off screen
	// until one answers again. A display that cannot lose its server never
	// calls it.
	virtual void WatchLoss(std::function<void()> lost) { (void)lost; }
	// Any thread: `work` runs once the display is done with what the
	// surfaces deleted so far left it (their windows destroyed, their
	// pixels freed), in a thread of the display's; at once, in this thread,
	// on a display that keeps nothing of a deleted surface, or that lost
	// its server.
	virtual void AfterSurfacesGone(std::function<void()> work) { work(); }
};

} // namespace BPrivate

#endif // _PRIVATE_DISPLAY_H
