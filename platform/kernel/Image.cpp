// Add-on images on top of the dynamic loader. Ids are small integers of our
// own, so that a stale or forged id is refused instead of being taken for a
// loader handle. Loading a file that is already loaded gives its id again
// (each load still wants its unload), so that loading the same add-on over
// and over costs nothing.
#include <image.h>

#include "AddOnImage.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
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

} // namespace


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
