// The check that a file is an add-on before any of its code runs, on
// arbitrary bytes: it reads only inside them, and accepts only what names
// the factory as an exported function.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AddOnImage.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// A copy of exactly the input's size, so that a read past its end is
	// one the sanitizer sees.
	std::vector<uint8_t> bytes(data, data + size);
	std::string reason;
	BPrivate::CheckAddOnImage(bytes.data(), bytes.size(), NULL, &reason);
	status_t status = BPrivate::CheckAddOnImage(bytes.data(), bytes.size(),
		"instantiate_deskbar_item", &reason);
	if (status == B_OK
		&& (size < 64
			|| memcmp(data,
				   "\x7f"
				   "ELF",
				   4)
				!= 0))
		__builtin_trap();
	return 0;
}
