// Loading the platform's own modules (see PlatformModule.h).
#include "PlatformModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace BPrivate {

namespace {

// The directory libbe.so lives in, with its slash.
std::string
OwnDirectory()
{
	Dl_info info;
	if (dladdr(reinterpret_cast<void*>(&LoadPlatformModule), &info) == 0
		|| info.dli_fname == nullptr)
		return std::string();
	std::string path = info.dli_fname;
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string()
									  : path.substr(0, slash + 1);
}

} // namespace


void*
LoadPlatformModule(const char* file, const char* symbol)
{
	std::string directory = OwnDirectory();
	if (directory.empty()) {
		fprintf(stderr, "libbe: cannot tell where libbe.so is to load %s\n",
			file);
		return nullptr;
	}
	std::string path = directory + file;
	// Never closed: what it gives out is used until the process ends.
	void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (image == nullptr) {
		fprintf(stderr, "libbe: cannot load %s: %s\n", path.c_str(), dlerror());
		return nullptr;
	}
	void* entry = dlsym(image, symbol);
	if (entry == nullptr)
		fprintf(stderr, "libbe: %s has no %s\n", path.c_str(), symbol);
	return entry;
}

} // namespace BPrivate
