// Loads the status notifier module that lies beside this library.
#include "StatusNotifierTray.h"

#include <cstdlib>
#include <mutex>

#include <dlfcn.h>
#include <sys/stat.h>

namespace BPrivate {

namespace {

const char* const kModuleName = "libbe-statusnotifier.so";

using OpenFunction = StatusNotifierTray* (*)(std::function<void()>*,
	std::string*);


OpenFunction
LoadModule(std::string* error)
{
	static std::mutex sLock;
	static OpenFunction sOpen = nullptr;
	static std::string sError;
	static bool sTried = false;

	std::lock_guard<std::mutex> lock(sLock);
	if (!sTried) {
		sTried = true;
		Dl_info info;
		std::string path = kModuleName;
		if (dladdr((void*)&LoadModule, &info) != 0 && info.dli_fname != nullptr) {
			std::string self = info.dli_fname;
			size_t slash = self.rfind('/');
			if (slash != std::string::npos)
				path = self.substr(0, slash + 1) + kModuleName;
		}
		// Kept for the life of the process: its threads run its code.
		void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (module == nullptr) {
			const char* reason = dlerror();
			sError = reason != nullptr ? reason : path + ": cannot be loaded";
		} else {
			sOpen = (OpenFunction)dlsym(module, "be_open_status_notifier_tray");
			if (sOpen == nullptr)
				sError = path + ": not a status notifier module";
		}
	}
	if (sOpen == nullptr && error != nullptr)
		*error = sError;
	return sOpen;
}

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
	OpenFunction open = LoadModule(error);
	if (open == nullptr)
		return nullptr;
	return std::unique_ptr<StatusNotifierTray>(open(&hostChanged, error));
}

} // namespace BPrivate
