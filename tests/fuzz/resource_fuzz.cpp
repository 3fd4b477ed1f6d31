// Feeds arbitrary bytes to the resource reader, both as a whole ELF image
// and as a bare blob; neither may crash or read outside the input.
#include <cstddef>
#include <cstdint>

#include "ResourceFile.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BPrivate::ResourceFile file;
	if (file.SetToImage(data, size) == B_OK) {
		for (int32 i = 0; i < file.CountResources(); i++)
			file.Find(file.ResourceAt(i)->type, file.ResourceAt(i)->id);
	}
	file.SetToBlob(data, size);
	return 0;
}
