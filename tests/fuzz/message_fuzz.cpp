// Unflatten is what the deskbar service runs on bytes from its socket and
// from its saved items. Whatever it accepts must be a message that flattens
// back to exactly those bytes and reads back again; whatever it refuses
// must leave the message empty.
#include <Message.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void
check(bool condition)
{
	if (!condition)
		abort();
}

// Reads every value back, descending into nested messages, so that a
// message which parsed but holds something inconsistent shows up here.
void
walk(const BMessage& message, int depth)
{
	check(depth <= 33);
	char* name;
	type_code type;
	int32 count;
	for (int32 i = 0;
		 message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
		check(count > 0);
		for (int32 j = 0; j < count; j++) {
			const void* data;
			ssize_t size;
			check(message.FindData(name, type, j, &data, &size) == B_OK);
			check(size >= 0 && (size == 0 || data != NULL));
			if (type == B_MESSAGE_TYPE) {
				BMessage nested;
				check(message.FindMessage(name, j, &nested) == B_OK);
				walk(nested, depth + 1);
			} else if (type == B_STRING_TYPE) {
				const char* string;
				check(message.FindString(name, j, &string) == B_OK);
				check(strlen(string) < static_cast<size_t>(size));
			}
		}
	}
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMessage message;
	status_t status = message.Unflatten(reinterpret_cast<const char*>(data),
		static_cast<ssize_t>(size));
	if (status != B_OK) {
		check(message.IsEmpty() && message.what == 0);
		return 0;
	}

	check(message.FlattenedSize() == static_cast<ssize_t>(size));
	std::vector<char> bytes(size);
	check(message.Flatten(bytes.data(), bytes.size()) == B_OK);
	check(size == 0 || memcmp(bytes.data(), data, size) == 0);

	BMessage again;
	check(again.Unflatten(bytes.data(), bytes.size()) == B_OK);
	BMessage copy(again);
	walk(copy, 0);
	return 0;
}
