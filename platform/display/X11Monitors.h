// The monitors of an X screen, by RandR: the monitors of RandR 1.5 where
// the server has them (xrandr --setmonitor makes such too), else the CRTCs
// that show something; none when the server lacks RandR, and the caller
// then takes the whole screen for one monitor.
//
// Display thread only: it reads with the display's connection, and learns
// of changes (a monitor plugged in, a new layout) from the events it has
// asked for on the root.
#ifndef _X11_MONITORS_H
#define _X11_MONITORS_H

#include <vector>

#include <X11/Xlib.h>

#include <Rect.h>

namespace BPrivate {

class X11Monitors {
public:
	// Asks the server to tell of changes to the root's layout.
	X11Monitors(::Display* connection, Window root);

	// The monitors now, in device pixels of the root.
	std::vector<BRect> Read() const;
	// Whether the event is RandR's news of a change (it has then been
	// handed to Xlib, which keeps its idea of the screen's size).
	bool IsChange(XEvent& event) const;

private:
	::Display* fConnection;
	Window fRoot;
	bool fPresent;
	bool fHasMonitors; // RandR 1.5
	int fEventBase;
};

} // namespace BPrivate

#endif // _X11_MONITORS_H
