// Loading the platform's own modules (see PlatformModule.h).
#include "PlatformModule.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "BuildStamp.h"

namespace BPrivate {

namespace {

// Every module of this build; a name not listed here is never loaded.
const std::vector<std::string>&
KnownModules()
{
	static const std::vector<std::string> sFiles = { "libbe_fonts.so",
		"libbe_png.so", "libbe_randr.so", "libbe_statusnotifier.so" };
	return sFiles;
}


// The directory libbe.so lives in, with its slash.
std::string
OwnDirectory()
{
	Dl_info info;
	if (dladdr(reinterpret_cast<void*>(&LoadPlatformModule), &info) == 0
		|| info.dli_fname == nullptr)
		return std::string();
	// "/usr/lib/libbe.so" has its last slash at 8 and gives "/usr/lib/". Without a slash the
	// result is empty, which ModuleDirectory treats as an unknown place.
	std::string path = info.dli_fname;
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string()
									  : path.substr(0, slash + 1);
}


// Made when libbe is loaded (sOpenedAtStart below) and never destroyed: a
// thread may load a module while the process exits.
ModuleDirectory&
Modules()
{
	static ModuleDirectory* sModules = new ModuleDirectory(OwnDirectory(),
		KnownModules(), QM_BUILD_STAMP);
	return *sModules;
}

// Initializing this constant makes the first call to Modules while libbe is being loaded, so the
// module files are opened before anything can replace them on disk.
[[maybe_unused]] const bool sOpenedAtStart = (Modules(), true);


// Succeeds only if all bytes were read; the end of the file counts as failure. pread leaves the
// descriptor's own position alone.
bool
ReadAt(int fd, void* buffer, size_t size, off_t offset)
{
	size_t done = 0;
	while (done < size) {
		ssize_t got = pread(fd, static_cast<char*>(buffer) + done, size - done,
			offset + static_cast<off_t>(done));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return false;
		done += static_cast<size_t>(got);
	}
	return true;
}

} // namespace


// Finds the stamp section by name in the ELF section table. Whatever goes wrong gives an empty
// string, so the caller cannot tell a damaged file from one without a stamp.
std::string
ReadBuildStamp(int fd)
{
	struct stat info;
	if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
		return std::string();
	const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
	auto within = [fileSize](uint64_t offset, uint64_t size) {
		// Written with a subtraction because offset + size could wrap around for values taken from
		// the file.
		return offset <= fileSize && size <= fileSize - offset;
	};

	ElfW(Ehdr) header;
	// The headers are read straight into the native ELF structures, so class and entry size must
	// match this process. The last test also refuses a table of zero sections, so the name table
	// index below is in range.
	if (!ReadAt(fd, &header, sizeof(header), 0)
		|| memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
		|| header.e_ident[EI_CLASS]
			!= (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)
		|| header.e_shentsize != sizeof(ElfW(Shdr))
		|| header.e_shstrndx >= header.e_shnum)
		return std::string();
	const uint64_t tableSize = static_cast<uint64_t>(header.e_shnum)
		* sizeof(ElfW(Shdr));
	if (!within(header.e_shoff, tableSize))
		return std::string();
	std::vector<ElfW(Shdr)> sections(header.e_shnum);
	if (!ReadAt(fd, sections.data(), tableSize,
			static_cast<off_t>(header.e_shoff)))
		return std::string();

	const ElfW(Shdr)& names = sections[header.e_shstrndx];
	// Checked against the file size before the string is allocated to sh_size.
	if (names.sh_type != SHT_STRTAB || !within(names.sh_offset, names.sh_size))
		return std::string();
	std::string nameTable(names.sh_size, '\0');
	if (!ReadAt(fd, nameTable.data(), nameTable.size(),
			static_cast<off_t>(names.sh_offset)))
		return std::string();

	const std::string wanted = QM_BUILD_STAMP_SECTION;
	for (const ElfW(Shdr) & section : sections) {
		// string::compare throws if its start lies beyond the end, so the offset is tested first.
		// Comparing one character more than the name takes in its terminator, and a longer name
		// that merely begins the same does not match.
		if (section.sh_name >= nameTable.size()
			|| nameTable.compare(section.sh_name, wanted.size() + 1,
				   wanted.c_str(), wanted.size() + 1)
				!= 0)
			continue;
		// A stamp is a short string; anything longer is no stamp of ours.
		if (section.sh_type != SHT_PROGBITS || section.sh_size > 256
			|| !within(section.sh_offset, section.sh_size))
			return std::string();
		std::string stamp(section.sh_size, '\0');
		if (!ReadAt(fd, stamp.data(), stamp.size(),
				static_cast<off_t>(section.sh_offset)))
			return std::string();
		// Cuts the stamp at its first null, because the comparison with fBuild would otherwise
		// count the terminator and any padding.
		stamp.resize(strnlen(stamp.c_str(), stamp.size()));
		return stamp;
	}
	return std::string();
}


// Opens every listed file at once but loads none. A failure is only recorded, and Open reports it
// when the module is asked for.
ModuleDirectory::ModuleDirectory(std::string directory,
	const std::vector<std::string>& files, std::string build) :
	fDirectory(std::move(directory)),
	fBuild(std::move(build))
{
	for (const std::string& file : files) {
		Module& module = fModules[file];
		// With an empty directory the path would be the bare file name, and open would look in the
		// working directory.
		if (fDirectory.empty()) {
			module.openError = ENOENT;
			continue;
		}
		std::string path = fDirectory + file;
		module.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
		if (module.fd < 0)
			module.openError = errno;
	}
}


// Closes the descriptors only; images still loaded stay in the process.
ModuleDirectory::~ModuleDirectory()
{
	for (auto& [file, module] : fModules) {
		if (module.fd >= 0)
			close(module.fd);
	}
}


// Loads the module on first use and looks the symbol up on each call. The returned pointer leads
// into the image, so it must not be used after Unload.
void*
ModuleDirectory::Load(const char* file, const char* symbol)
{
	std::lock_guard lock(fLock);
	auto found = fModules.find(file);
	if (found == fModules.end()) {
		fprintf(stderr, "libbe: %s is no module of this libbe\n", file);
		return nullptr;
	}
	Module& module = found->second;
	// A failed module is not tried again, so its message appears once and later calls just return
	// null.
	if (module.image == nullptr && !module.failed)
		module.image = Open(found->first, module);
	if (module.image == nullptr)
		return nullptr;
	void* entry = dlsym(module.image, symbol);
	// A missing symbol does not mark the module as failed; the image stays loaded and other
	// symbols can still be looked up.
	if (entry == nullptr) {
		fprintf(stderr, "libbe: %s%s has no %s\n", fDirectory.c_str(), file,
			symbol);
	}
	return entry;
}


// Called with fLock held.
void*
ModuleDirectory::Open(const std::string& file, Module& module)
{
	// Set in advance so that each early return below leaves the module marked as failed; only
	// success takes it back.
	module.failed = true;
	std::string path = fDirectory + file;
	if (fDirectory.empty()) {
		fprintf(stderr, "libbe: cannot tell where libbe.so is to load %s\n",
			file.c_str());
		return nullptr;
	}
	if (module.fd < 0) {
		fprintf(stderr,
			"libbe: cannot load %s: it could not be opened when the process "
			"started (%s)\n",
			path.c_str(), strerror(module.openError));
		return nullptr;
	}
	// Compared before dlopen, because loading would already run the module's initializers.
	std::string stamp = ReadBuildStamp(module.fd);
	if (stamp != fBuild) {
		fprintf(stderr,
			"libbe: refusing %s: it is of another build than this libbe "
			"(%s, not %s); restart the program after an upgrade\n",
			path.c_str(), stamp.empty() ? "no build stamp" : stamp.c_str(),
			fBuild.c_str());
		close(module.fd);
		// The destructor closes descriptors that are not negative, so this keeps it from closing
		// the same number again.
		module.fd = -1;
		return nullptr;
	}
	// Through the descriptor: the file opened at start, whatever lies at
	// its path now.
	std::string byDescriptor = "/proc/self/fd/" + std::to_string(module.fd);
	// Closed only when its owner asks (Unload); the descriptor stays, for
	// the module to be loaded again from the same file then.
	void* image = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (image == nullptr) {
		fprintf(stderr, "libbe: cannot load %s: %s\n", path.c_str(), dlerror());
		return nullptr;
	}
	module.failed = false;
	return image;
}


// Does nothing for an unknown or unloaded module. The next Load goes through Open again, with the
// stamp checked anew on the same descriptor.
void
ModuleDirectory::Unload(const char* file)
{
	std::lock_guard lock(fLock);
	auto found = fModules.find(file);
	if (found == fModules.end() || found->second.image == nullptr)
		return;
	dlclose(found->second.image);
	// Without this reset Load would pass a closed handle to dlsym.
	found->second.image = nullptr;
}


void*
LoadPlatformModule(const char* file, const char* symbol)
{
	return Modules().Load(file, symbol);
}


void
UnloadPlatformModule(const char* file)
{
	Modules().Unload(file);
}

} // namespace BPrivate
