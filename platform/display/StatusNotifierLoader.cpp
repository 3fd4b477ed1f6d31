// Opens the status notifier backend, which lives in a module of its own
// beside libbe (PlatformModule.h).
#include "StatusNotifierTray.h"

#include <cstdlib>

#include <sys/stat.h>

#include "PlatformModule.h"

namespace BPrivate {

namespace {

const char* const kModuleFile = "libbe_statusnotifier.so";
const char* const kModuleEntry = "be_open_status_notifier_tray";

using OpenFunction = StatusNotifierTray* (*)(std::function<void()>*,
	std::string*);

} // namespace


bool
StatusNotifierTray::SessionBusNamed()
{
	const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
	if (address != nullptr && address[0] != '\0')
		return true;
	// Where the bus library looks when the environment names none.
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	if (runtime == nullptr || runtime[0] == '\0')
		return false;
	struct stat info;
	std::string socket = std::string(runtime) + "/bus";
	return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}


std::unique_ptr<StatusNotifierTray>
StatusNotifierTray::Open(std::function<void()> hostChanged, std::string* error)
{
	if (!SessionBusNamed()) {
		if (error != nullptr)
			*error = "no session bus";
		return nullptr;
	}
	// Looked up once: the module stays for the life of the process.
	static OpenFunction sOpen = reinterpret_cast<OpenFunction>(
		LoadPlatformModule(kModuleFile, kModuleEntry));
	if (sOpen == nullptr) {
		if (error != nullptr)
			*error = std::string(kModuleFile) + " cannot be loaded";
		return nullptr;
	}
	return std::unique_ptr<StatusNotifierTray>(sOpen(&hostChanged, error));
}

} // namespace BPrivate
