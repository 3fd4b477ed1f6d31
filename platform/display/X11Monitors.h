// The monitors of an X screen, by RandR: the monitors of RandR 1.5 where
// the server has them (xrandr --setmonitor makes such too), else the CRTCs
// that show something; none when the server lacks RandR, and the caller
// then takes the whole screen for one monitor.
//
// The reader lives in a module of its own (libbe_randr.so, see
// PlatformModule.h), loaded the first time a window or a menu is placed,
// so that a program that places none, such as a docked meter, never maps
// the RandR libraries.
//
// Display thread only: it reads with the display's connection, and learns
// of changes (a monitor plugged in, a new layout) from the events it has
// asked for on the root once it was made.
#ifndef _X11_MONITORS_H
#define _X11_MONITORS_H

#include <memory>
#include <vector>

#include <X11/Xlib.h>

#include <Rect.h>

namespace BPrivate {

class X11Monitors {
public:
	virtual ~X11Monitors() = default;

	// The monitors now, in device pixels of the root.
	virtual std::vector<BRect> Read() const = 0;
	// Whether the event is RandR's news of a change (it has then been
	// handed to Xlib, which keeps its idea of the screen's size).
	virtual bool IsChange(XEvent& event) const = 0;

	// Loads the module and asks the server to tell of changes to the
	// root's layout; null when the module cannot be loaded.
	static std::unique_ptr<X11Monitors> Open(::Display* connection,
		Window root);
};

// The module's entry point, by this name.
extern "C" typedef X11Monitors* (
	*OpenMonitorsFunc)(::Display* connection, Window root);
inline constexpr const char* kOpenMonitorsSymbol = "be_open_randr_monitors";

} // namespace BPrivate

#endif // _X11_MONITORS_H
