// Parts of the platform that live in libraries of their own beside
// libbe.so and are loaded the first time they are needed, so that a
// program that never uses them never maps them, nor what they need in
// turn: the font engine (FreeType, fontconfig), the PNG writer (libpng),
// the monitors' reader (RandR) and the status notifier backend (sd-bus).
// A meter that draws no text, takes no snapshot and places no window
// carries none of them.
//
// A module is looked for only in the directory libbe.so was loaded from,
// by its file name: nothing in the environment decides what gets loaded.
// Its file is opened when libbe is loaded, and the module is loaded later
// through that descriptor, so that a process only ever loads the modules
// that were beside its libbe when it started: an upgrade or a removal of
// the files under a running program changes nothing for it. Each module
// carries the stamp of the build it came from (BuildStamp.h), and one of
// another build is refused before any of its code runs.
#ifndef _PRIVATE_PLATFORM_MODULE_H
#define _PRIVATE_PLATFORM_MODULE_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace BPrivate {

// The entry point `symbol` of the module `file` ("libbe_fonts.so"), one of
// the modules of this build, loaded on the first call and kept for the
// life of the process or until UnloadPlatformModule. Null when the module
// cannot be loaded or lacks the symbol; the reason goes to stderr, in one line.
// Callers keep the answer: each call looks it up again. Any thread.
void* LoadPlatformModule(const char* file, const char* symbol);

// Unloads the module `file` if it is loaded, so that a later
// LoadPlatformModule loads it again (from the file opened at start). The
// caller makes sure that no code or data of the module is in use or
// referred to any more. Any thread.
void UnloadPlatformModule(const char* file);


// The module files of one directory, opened when it is made. Thread-safe;
// it owns the descriptors it holds (kept while it lasts, so that a module
// unloaded can be loaded again from the same file) and unloads a module
// only when asked to: never at its end, since a module's code may be in
// use until the process ends.
class ModuleDirectory {
public:
	// Opens `files` in `directory` (with its slash) now; `build` is the
	// stamp a module must carry to be loaded.
	ModuleDirectory(std::string directory,
		const std::vector<std::string>& files, std::string build);
	~ModuleDirectory();

	ModuleDirectory(const ModuleDirectory&) = delete;
	ModuleDirectory& operator=(const ModuleDirectory&) = delete;

	// As LoadPlatformModule, for a file of this directory.
	void* Load(const char* file, const char* symbol);
	// As UnloadPlatformModule.
	void Unload(const char* file);

private:
	struct Module {
		int fd = -1;
		int openError = 0;
		void* image = nullptr;
		// Said once; later calls answer null without a word.
		bool failed = false;
	};

	void* Open(const std::string& file, Module& module);

	const std::string fDirectory;
	const std::string fBuild;
	std::mutex fLock;
	std::map<std::string, Module> fModules; // guarded by fLock
};


// The build stamp a module file carries (empty when it carries none, or
// is no ELF file of this machine's class), read from the open file `fd`
// without loading it.
std::string ReadBuildStamp(int fd);

} // namespace BPrivate

#endif // _PRIVATE_PLATFORM_MODULE_H
