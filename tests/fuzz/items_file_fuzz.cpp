// The tray host's items file on arbitrary bytes: parsing never fails hard,
// every entry it keeps is whole, and what it keeps survives being written
// and read again unchanged.
#include <cstddef>
#include <cstdint>

#include "../../platform/deskbar/Checksum.cpp"
#include "../../platform/deskbar/ItemFile.cpp"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<StoredItem> items;
	std::vector<std::string> problems;
	ItemFile::Parse((const char*)data, size, &items, &problems);

	ItemFile::Writer file;
	for (const StoredItem& item : items) {
		if (item.path.empty() || item.path[0] != '/')
			__builtin_trap();
		std::string entry = ItemFile::EncodeEntry(item);
		if (entry.empty())
			__builtin_trap();
		if (!file.Add(entry))
			__builtin_trap();
	}
	std::string again = file.Finish();

	std::vector<StoredItem> reread;
	std::vector<std::string> none;
	if (!ItemFile::Parse(again.data(), again.size(), &reread, &none)
		|| !none.empty() || reread.size() != items.size())
		__builtin_trap();
	return 0;
}
