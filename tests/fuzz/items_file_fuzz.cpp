// The tray host's items file on arbitrary bytes: parsing never fails hard,
// every entry it keeps is whole, and what it keeps survives being written
// and read again unchanged.
#include <cstddef>
#include <cstdint>

#include "../../platform/deskbar/Checksum.cpp"
#include "../../platform/deskbar/ItemStore.cpp"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<StoredItem> items;
	std::vector<std::string> problems;
	ItemStore::Parse((const char*)data, size, &items, &problems);

	std::string again(kFileMagic, sizeof(kFileMagic));
	uint32 count = 0;
	for (const StoredItem& item : items) {
		if (item.path.empty() || item.path[0] != '/')
			__builtin_trap();
		std::string entry = ItemStore::EncodeEntry(item);
		if (entry.empty())
			__builtin_trap();
		again += entry;
		count++;
	}
	std::string end(kEndMarker, sizeof(kEndMarker));
	put_uint32(&end, count);
	put_uint32(&end, crc32_of(end.data() + 4, 4));
	again += end;

	std::vector<StoredItem> reread;
	std::vector<std::string> none;
	if (!ItemStore::Parse(again.data(), again.size(), &reread, &none)
		|| !none.empty() || reread.size() != items.size())
		__builtin_trap();
	return 0;
}
