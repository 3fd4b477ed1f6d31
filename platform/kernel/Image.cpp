// Add-on images on top of the dynamic loader. Ids are small integers of our
// own, so that a stale or forged id is refused instead of being taken for a
// loader handle.
#include <image.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct ImageTable {
	std::mutex lock;
	std::map<image_id, void*> handles;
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

	void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (handle == NULL) {
		fprintf(stderr, "load_add_on: %s\n", dlerror());
		return B_NOT_AN_EXECUTABLE;
	}

	ImageTable& table = Images();
	std::lock_guard<std::mutex> guard(table.lock);
	image_id id = table.next++;
	table.handles[id] = handle;
	return id;
}


status_t
unload_add_on(image_id image)
{
	void* handle;
	{
		ImageTable& table = Images();
		std::lock_guard<std::mutex> guard(table.lock);
		auto found = table.handles.find(image);
		if (found == table.handles.end())
			return B_BAD_IMAGE_ID;
		handle = found->second;
		table.handles.erase(found);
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
	auto found = table.handles.find(image);
	if (found == table.handles.end())
		return B_BAD_IMAGE_ID;

	dlerror();
	void* symbol = dlsym(found->second, name);
	if (symbol == NULL)
		return B_MISSING_SYMBOL;
	*location = symbol;
	return B_OK;
}
