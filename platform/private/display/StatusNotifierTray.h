// Tray items shown by a status notifier host on the session bus (the
// panels of most current desktops), beside the X11 tray.
//
// The backend lives in a module of its own, loaded on the first Open, so
// that a process that never finds a session bus never maps the bus
// library. Open connects to the session bus and watches for a watcher
// that has a host registered; hostChanged runs in the bus's thread each
// time HostAvailable() may have changed, and must not block.
//
// An item's surface (CreateItem) publishes the item while it is shown: its
// pixels as square icons, its name as title and tool tip, and the menu its
// view opens on a secondary click, which the host draws itself. Clicks the
// host reports arrive through the events messenger as mouse messages, as
// from any other surface. Surfaces may outlive the tray object.
#ifndef _PRIVATE_STATUS_NOTIFIER_TRAY_H
#define _PRIVATE_STATUS_NOTIFIER_TRAY_H

#include <functional>
#include <memory>
#include <string>

#include "Display.h"

namespace BPrivate {

class StatusNotifierTray {
public:
	virtual ~StatusNotifierTray() = default;

	// Whether the environment names a session bus at all (without
	// connecting); Open fails quickly when it does not.
	static bool SessionBusNamed();
	// Null, with the reason in *error, when there is no session bus or the
	// module cannot be loaded.
	static std::unique_ptr<StatusNotifierTray> Open(
		std::function<void()> hostChanged, std::string* error);

	// Any thread.
	virtual bool HostAvailable() const = 0;
	// options.title names the item (its title, tool tip and id);
	// options.frame gives its size.
	virtual std::unique_ptr<Surface>
	CreateItem(const SurfaceOptions& options, BMessenger events) = 0;
};

} // namespace BPrivate

// What the module exports: Open's work.
extern "C" BPrivate::StatusNotifierTray* be_open_status_notifier_tray(
	std::function<void()>* hostChanged, std::string* error);

#endif // _PRIVATE_STATUS_NOTIFIER_TRAY_H
