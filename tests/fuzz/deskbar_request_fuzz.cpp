// The deskbar service's request decoder on arbitrary bytes: it must answer
// every input with a status, and accept only requests that make sense.
#include <cstddef>
#include <cstdint>

#include "../../platform/deskbar/DeskbarRequest.cpp"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	DeskbarRequest request;
	status_t status = decode_deskbar_request((const char*)data, size, &request);
	if (status == B_OK) {
		if (request.code == BPrivate::kDeskbarAddItem
			&& (request.path.empty() || request.path[0] != '/'))
			__builtin_trap();
		if ((request.code == BPrivate::kDeskbarHasItem
				|| request.code == BPrivate::kDeskbarRemoveItem)
			&& request.name.empty())
			__builtin_trap();
	}
	return 0;
}
