// The tray host's restore path on arbitrary bytes: an items file is parsed
// and every entry's archive rebuilt into a view, as a start does. Whatever
// the bytes, nothing crashes, and every view that comes back has a name a
// request can use.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <View.h>

#include "../../platform/deskbar/Checksum.cpp"
#include "../../platform/deskbar/ItemCheck.cpp"
#include "../../platform/deskbar/ItemFile.cpp"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<StoredItem> items;
	std::vector<std::string> problems;
	// Bytes that are no items file at all are taken as one archive, so
	// that the archives themselves get fuzzed as well as their framing.
	if (!ItemFile::Parse((const char*)data, size, &items, &problems)) {
		StoredItem item;
		if (item.archive.Unflatten((const char*)data, size) != B_OK)
			return 0;
		item.path = "/fuzz";
		items.push_back(std::move(item));
	}

	for (StoredItem& item : items) {
		std::string reason;
		BView* view = instantiate_item_view(&item.archive, &reason);
		if (view == NULL)
			continue;
		if (view->Name() == NULL || view->Name()[0] == '\0'
			|| strlen(view->Name()) > kMaxItemName)
			__builtin_trap();
		delete view;
	}
	return 0;
}
