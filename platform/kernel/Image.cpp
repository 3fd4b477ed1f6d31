// Add-on images on top of the dynamic loader. Ids are small integers of our
// own, so that a stale or forged id is refused instead of being taken for a
// loader handle. Loading a file that is already loaded gives its id again
// (each load still wants its unload), so that loading the same add-on over
// and over costs nothing.
#include <image.h>

#include "AddOnImage.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Image {
	void* handle;
	int32 loads;
};

struct ImageTable {
	std::mutex lock;
	std::map<image_id, Image> images;
	std::map<void*, image_id> ids;
	image_id next = 1;
};

ImageTable&
Images()
{
	static ImageTable* table = new ImageTable;
	return *table;
}

// Where each image's code lies, for AddOnImageAt: a fixed table read
// without locks, so that a signal handler may read it. A range is written
// with its image id last and taken away id first.
struct CodeRange {
	std::atomic<image_id> image{ -1 };
	std::atomic<uintptr_t> begin{ 0 };
	std::atomic<uintptr_t> end{ 0 };
};

const size_t kCodeRanges = 256;
CodeRange sCodeRanges[kCodeRanges];

struct RangeSearch {
	const struct link_map* map;
	image_id image;
};

int
RecordObjectRanges(struct dl_phdr_info* info, size_t, void* data)
{
	RangeSearch* search = (RangeSearch*)data;
	if (info->dlpi_addr != search->map->l_addr || info->dlpi_name == NULL
		|| strcmp(info->dlpi_name, search->map->l_name) != 0)
		return 0;
	size_t free = 0;
	for (int i = 0; i < info->dlpi_phnum; i++) {
		const ElfW(Phdr)& header = info->dlpi_phdr[i];
		if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0)
			continue;
		while (free < kCodeRanges
			&& sCodeRanges[free].image.load(std::memory_order_relaxed) >= 0)
			free++;
		if (free == kCodeRanges)
			break;
		CodeRange& range = sCodeRanges[free];
		range.begin.store(info->dlpi_addr + header.p_vaddr,
			std::memory_order_relaxed);
		range.end.store(info->dlpi_addr + header.p_vaddr + header.p_memsz,
			std::memory_order_relaxed);
		range.image.store(search->image, std::memory_order_release);
	}
	return 1;
}

// Called with the table's lock held, so that two loads never take the
// same free range.
void
RecordRanges(void* handle, image_id image)
{
	struct link_map* map = NULL;
	if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == NULL)
		return;
	RangeSearch search{ map, image };
	dl_iterate_phdr(RecordObjectRanges, &search);
}

void
DropRanges(image_id image)
{
	for (CodeRange& range : sCodeRanges) {
		if (range.image.load(std::memory_order_relaxed) == image)
			range.image.store(-1, std::memory_order_release);
	}
}

} // namespace


image_id
BPrivate::AddOnImageAt(const void* address)
{
	uintptr_t at = (uintptr_t)address;
	for (const CodeRange& range : sCodeRanges) {
		image_id image = range.image.load(std::memory_order_acquire);
		if (image >= 0 && at >= range.begin.load(std::memory_order_relaxed)
			&& at < range.end.load(std::memory_order_relaxed))
			return image;
	}
	return -1;
}


image_id
load_add_on(const char* path)
{
	if (path == NULL || path[0] == '\0')
		return B_BAD_VALUE;

	struct stat st;
	if (stat(path, &st) != 0)
		return B_ENTRY_NOT_FOUND;
	if (!S_ISREG(st.st_mode))
		return B_NOT_AN_EXECUTABLE;

	// The loader runs a file's constructors as it maps it: a file that is
	// not a shared object of this machine never gets that far.
	std::string reason;
	status_t status = BPrivate::CheckAddOnFile(path, NULL, &reason);
	if (status != B_OK) {
		fprintf(stderr, "load_add_on: %s: %s\n", path, reason.c_str());
		return B_NOT_AN_EXECUTABLE;
	}

	void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (handle == NULL) {
		fprintf(stderr, "load_add_on: %s\n", dlerror());
		return B_NOT_AN_EXECUTABLE;
	}

	ImageTable& table = Images();
	std::lock_guard<std::mutex> guard(table.lock);
	auto known = table.ids.find(handle);
	if (known != table.ids.end()) {
		table.images[known->second].loads++;
		return known->second;
	}
	image_id id = table.next++;
	table.images[id] = Image{ handle, 1 };
	table.ids[handle] = id;
	RecordRanges(handle, id);
	return id;
}


status_t
unload_add_on(image_id image)
{
	void* handle;
	{
		ImageTable& table = Images();
		std::lock_guard<std::mutex> guard(table.lock);
		auto found = table.images.find(image);
		if (found == table.images.end())
			return B_BAD_IMAGE_ID;
		handle = found->second.handle;
		if (--found->second.loads == 0) {
			DropRanges(image);
			table.ids.erase(handle);
			table.images.erase(found);
		}
	}
	dlclose(handle);
	return B_OK;
}


status_t
get_image_symbol(image_id image, const char* name, int32, void** location)
{
	if (name == NULL || location == NULL)
		return B_BAD_VALUE;

	ImageTable& table = Images();
	std::lock_guard<std::mutex> guard(table.lock);
	auto found = table.images.find(image);
	if (found == table.images.end())
		return B_BAD_IMAGE_ID;

	dlerror();
	void* symbol = dlsym(found->second.handle, name);
	if (symbol == NULL)
		return B_MISSING_SYMBOL;
	*location = symbol;
	return B_OK;
}
