/*
 * Where the tray's items show. Left to itself the tray picks, in this
 * order: a status notifier host on the session bus, an X11 system tray
 * (XEmbed), a small window of its own on the X display, and off screen.
 * A backend can be chosen with `deskbar --backend=NAME` or QM_TRAY_BACKEND;
 * only "xembed" has somewhere else to go: the tray's own window, while no
 * X11 tray runs, so that a panel that restarts does not hide the items.
 */
#ifndef TRAY_BACKEND_H
#define TRAY_BACKEND_H

#include <optional>
#include <string>

enum class TrayBackend {
	Auto,
	StatusNotifier, // "sni": off screen while no host runs
	XEmbed,         // "xembed": the X11 tray, its own window while none runs
	Window,         // "window": always the tray's own X window
	None,           // "none": off screen
};

// "auto", "sni", "xembed", "window" or "none"; nothing for anything else.
std::optional<TrayBackend> ParseTrayBackend(const std::string& name);
const char* TrayBackendName(TrayBackend backend);

#endif // TRAY_BACKEND_H
