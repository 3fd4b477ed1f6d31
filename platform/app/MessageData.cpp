/*
 * Stores a message's fields and turns them into bytes and back. Values pass CheckValue or Parse,
 * which share one set of checks, before a field copies them into its single buffer; fixed-size
 * values are packed there and others are found through start and size tables. Each level keeps a
 * running flattened size, which must change with every edit because Flatten's callers size their
 * buffers from it. Nested messages stay in byte form, with their depth noted beside them. Editing
 * calls rely on the caller having checked the value first and look only at names, types, indices
 * and limits themselves.
 */
#include "MessageData.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <string_view>

#include <Rect.h>

namespace BPrivate {

namespace {

// Variable-size values start on this boundary, so that a pointer from
// FindData may be read as any of the platform's plain types.
constexpr size_t kValueAlignment = 8;

// type, name length, count, and the size of one empty value.
constexpr size_t kMinFlattenedField = 4 + 1 + 4 + 4;

// Gives empty values a real address, so that NULL from ValueAt can mean a bad index and nothing
// else.
const char kEmptyValue[1] = { 0 };

// Rounds up to the next multiple of 8 and leaves multiples alone: 5 becomes 12 & ~7 = 8, 8 becomes
// 15 & ~7 = 8, and 0 stays 0. The mask works only while the alignment is a power of two.
size_t
align_up(size_t value)
{
	return (value + kValueAlignment - 1) & ~(kValueAlignment - 1);
}

// Lowest byte first on any host: 0x01020304 is written as 04 03 02 01. ReadUInt32 is its
// counterpart and must change with it.
void
write_uint32(char* at, uint32 value)
{
	at[0] = static_cast<char>(value & 0xff);
	at[1] = static_cast<char>((value >> 8) & 0xff);
	at[2] = static_cast<char>((value >> 16) & 0xff);
	at[3] = static_cast<char>((value >> 24) & 0xff);
}

// Every read checks what is left first; a failed read leaves the position
// where it was.
class ByteReader {
public:
	ByteReader(const char* data, size_t size) :
		fData(reinterpret_cast<const uint8*>(data)),
		fSize(size),
		fOffset(0)
	{
	}

	// fOffset never passes fSize, so this cannot wrap. The reads compare against it instead of
	// adding to the offset, which keeps a huge requested size from overflowing.
	size_t Remaining() const { return fSize - fOffset; }

	bool ReadUInt32(uint32* value)
	{
		if (Remaining() < 4)
			return false;
		// Each byte is widened to uint32 before the shift; left as a promoted int, a high byte of
		// 0x80 or more would be shifted into the sign bit.
		const uint8* at = fData + fOffset;
		*value = static_cast<uint32>(at[0]) | static_cast<uint32>(at[1]) << 8
			| static_cast<uint32>(at[2]) << 16
			| static_cast<uint32>(at[3]) << 24;
		fOffset += 4;
		return true;
	}

	bool ReadUInt8(uint8* value)
	{
		if (Remaining() < 1)
			return false;
		*value = fData[fOffset++];
		return true;
	}

	// Points into the input without copying, so the result lives only as long as the buffer. A
	// size of 0 succeeds.
	bool ReadBytes(size_t size, const char** bytes)
	{
		if (Remaining() < size)
			return false;
		*bytes = reinterpret_cast<const char*>(fData + fOffset);
		fOffset += size;
		return true;
	}

private:
	const uint8* fData;
	size_t fSize;
	size_t fOffset;
};

// The checks a value must pass wherever it comes from. depth is the nesting
// depth a message value would have.
status_t
check_value(type_code type, const char* data, size_t size, uint32 depth,
	uint32* nesting)
{
	*nesting = 0;
	// A type with a fixed size accepts nothing else: an int32 of 3 bytes fails. Readers depend on
	// this when they copy sizeof(T) bytes without looking at the stored size.
	size_t fixedSize = FixedSizeOf(type);
	if (fixedSize != 0 && size != fixedSize)
		return B_BAD_DATA;
	// The size test comes first, as data[size - 1] does not exist for an empty value.
	if (type == B_STRING_TYPE && (size == 0 || data[size - 1] != '\0'))
		return B_BAD_DATA;
	if (type == B_MESSAGE_TYPE) {
		uint32 what;
		// With no store to fill, Parse only checks the bytes and measures their nesting. It calls
		// back into this function for messages further down, and the depth limit ends that
		// recursion.
		if (MessageData::Parse(data, size, depth, &what, NULL, nesting)
			!= B_OK) {
			return B_BAD_DATA;
		}
	}
	return B_OK;
}

bool
is_printable_code(uint32 code)
{
	for (int shift = 24; shift >= 0; shift -= 8) {
		// Where char is signed, bytes from 0x80 up turn negative and fail the lower bound; where
		// it is unsigned they fail the upper one.
		char c = static_cast<char>((code >> shift) & 0xff);
		if (c < 0x20 || c > 0x7e)
			return false;
	}
	return true;
}

// Shows a code as its four characters, highest byte first, if all are printable: 0x41424344 prints
// as 'ABCD', while 1 prints as 0x00000001.
void
print_code(FILE* stream, uint32 code)
{
	if (is_printable_code(code)) {
		fprintf(stream, "'%c%c%c%c'", static_cast<char>(code >> 24),
			static_cast<char>(code >> 16), static_cast<char>(code >> 8),
			static_cast<char>(code));
	} else
		fprintf(stream, "0x%08" PRIx32, code);
}

// Copies the bytes out, so data needs no particular alignment. The value must hold at least
// sizeof(T) bytes.
template<typename T>
T
read_value(const void* data)
{
	T value;
	memcpy(&value, data, sizeof(T));
	return value;
}

} // namespace

// A result of 0 means the size varies, which covers strings, messages and types not listed. The
// answer decides both the check on a value and how a field lays it out, so a type added here must
// also match the size its readers use.
size_t
FixedSizeOf(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE:
		case B_CHAR_TYPE:
		case B_INT8_TYPE:
		case B_UINT8_TYPE:
			return 1;
		case B_INT16_TYPE:
			return 2;
		case B_INT32_TYPE:
		case B_UINT32_TYPE:
		case B_FLOAT_TYPE:
		case B_RGB_COLOR_TYPE:
			return 4;
		case B_INT64_TYPE:
		case B_DOUBLE_TYPE:
			return 8;
		case B_POINT_TYPE:
			return sizeof(BPoint);
		case B_RECT_TYPE:
			return sizeof(BRect);
		case B_POINTER_TYPE:
			return sizeof(void*);
		default:
			return 0;
	}
}

// #pragma mark - MessageField

MessageField::MessageField(const char* name, size_t nameLength,
	type_code type) :
	fName(name, nameLength),
	fType(type),
	fFixedSize(FixedSizeOf(type)),
	fCount(0),
	fFlattenedSize(FlattenedSizeOf(nameLength, 0) - FlattenedValueSize(0))
{
}

// Size of a field with one value: type, name length, name, count, then the value with its own size
// word. For the name "abc" and a 4 byte value that is 4 + 1 + 3 + 4 + 8 = 20.
size_t
MessageField::FlattenedSizeOf(size_t nameLength, size_t valueSize)
{
	return 4 + 1 + nameLength + 4 + FlattenedValueSize(valueSize);
}

// Fixed sizes need no table: value 3 of an int32 field starts at 3 * 4 = 12. The index must be
// valid already.
size_t
MessageField::_OffsetOf(int32 index) const
{
	return fFixedSize != 0 ? static_cast<size_t>(index) * fFixedSize
						   : fStarts[index];
}

const void*
MessageField::ValueAt(int32 index, size_t* size) const
{
	if (index < 0 || static_cast<size_t>(index) >= fCount)
		return NULL;
	size_t valueSize = fFixedSize != 0 ? fFixedSize : fSizes[index];
	if (size != NULL)
		*size = valueSize;
	if (valueSize == 0)
		return kEmptyValue;
	return fBytes.data() + _OffsetOf(index);
}

// Depths are recorded for message fields only, so other types give 0 here.
uint32
MessageField::NestingAt(int32 index) const
{
	if (index < 0 || static_cast<size_t>(index) >= fNesting.size())
		return 0;
	return fNesting[index];
}

uint32
MessageField::Nesting() const
{
	if (fNesting.empty())
		return 0;
	// The field's messages are themselves one level, hence the 1: if the deepest of them holds no
	// further message, the result is 1 + 0.
	return 1 + *std::max_element(fNesting.begin(), fNesting.end());
}

// Makes room for count more values. For varying sizes only the tables can grow ahead, as the byte
// total is not known yet.
void
MessageField::Reserve(size_t count)
{
	if (fFixedSize != 0)
		fBytes.reserve(fBytes.size() + count * fFixedSize);
	else {
		fStarts.reserve(fStarts.size() + count);
		fSizes.reserve(fSizes.size() + count);
	}
	if (fType == B_MESSAGE_TYPE)
		fNesting.reserve(fNesting.size() + count);
}

// Appends a value whose size already fits the type. In a field of varying sizes, 5 bytes followed
// by 3 bytes start at 0 and 8 and leave a buffer of 11.
void
MessageField::AddValue(const void* data, size_t size, uint32 nesting)
{
	// The value may come from this very field (adding what FindData
	// returned); growing the buffer would free it before it is copied.
	const char* source = static_cast<const char*>(data);
	std::vector<char> copy;
	// std::less orders pointers into unrelated buffers, where the plain < operator promises no
	// meaningful result.
	std::less<const char*> before;
	if (size > 0 && !fBytes.empty() && !before(source, fBytes.data())
		&& before(source, fBytes.data() + fBytes.size())) {
		copy.assign(source, source + size);
		source = copy.data();
	}

	size_t start = fBytes.size();
	if (fFixedSize == 0) {
		start = align_up(start);
		fStarts.push_back(static_cast<uint32>(start));
		fSizes.push_back(static_cast<uint32>(size));
	}
	// Also fills the padding before an aligned start with zeros.
	fBytes.resize(start + size);
	if (size > 0)
		memcpy(fBytes.data() + start, source, size);
	if (fType == B_MESSAGE_TYPE)
		fNesting.push_back(static_cast<uint8>(nesting));
	fCount++;
	fFlattenedSize += FlattenedValueSize(size);
}

// The index must exist, and for a fixed-size type size must be that size;
// MessageData::ReplaceValue and CheckValue see to this beforehand.
void
MessageField::ReplaceValue(int32 index, const void* data, size_t size,
	uint32 nesting)
{
	size_t oldSize = fFixedSize != 0 ? fFixedSize : fSizes[index];
	if (size == oldSize) {
		if (size > 0)
			memmove(fBytes.data() + _OffsetOf(index), data, size);
	} else {
		// Only variable-size values change size; lay them out again.
		std::vector<char> bytes;
		// Everything is built in new vectors and swapped in at the end, because data may point
		// into the old buffer.
		std::vector<uint32> starts;
		std::vector<uint32> sizes;
		bytes.reserve(fBytes.size() + size);
		for (size_t i = 0; i < fCount; i++) {
			const char* value = fBytes.data() + fStarts[i];
			size_t valueSize = fSizes[i];
			if (i == static_cast<size_t>(index)) {
				value = static_cast<const char*>(data);
				valueSize = size;
			}
			// Later values shift to keep their alignment: if sizes 5 and 3 become 9 and 3, the
			// second start moves from 8 to 16.
			size_t start = align_up(bytes.size());
			bytes.resize(start + valueSize);
			if (valueSize > 0)
				memcpy(bytes.data() + start, value, valueSize);
			starts.push_back(static_cast<uint32>(start));
			sizes.push_back(static_cast<uint32>(valueSize));
		}
		fBytes.swap(bytes);
		fStarts.swap(starts);
		fSizes.swap(sizes);
		// Only the value's bytes count. Its size word stays, and padding does not appear in the
		// byte form.
		fFlattenedSize = fFlattenedSize - oldSize + size;
	}
	if (fType == B_MESSAGE_TYPE)
		fNesting[index] = static_cast<uint8>(nesting);
}

void
MessageField::RemoveValue(int32 index)
{
	size_t oldSize;
	if (fFixedSize != 0) {
		oldSize = fFixedSize;
		auto at = fBytes.begin() + _OffsetOf(index);
		fBytes.erase(at, at + fFixedSize);
	} else {
		oldSize = fSizes[index];
		// Starts are aligned, so moving the tail down by the distance
		// between two starts keeps every later value aligned.
		size_t start = fStarts[index];
		// Nothing follows the last value, so cutting the buffer at its start is enough; padding
		// before it may remain.
		if (static_cast<size_t>(index) + 1 == fCount)
			fBytes.resize(start);
		else {
			// With starts 0, 8 and 24, removing the middle value shifts by 24 - 8 = 16, and the
			// last one moves to 8.
			size_t shift = fStarts[index + 1] - start;
			fBytes.erase(fBytes.begin() + start,
				fBytes.begin() + start + shift);
			for (size_t i = index + 1; i < fCount; i++)
				fStarts[i] -= static_cast<uint32>(shift);
		}
		fStarts.erase(fStarts.begin() + index);
		fSizes.erase(fSizes.begin() + index);
	}
	if (fType == B_MESSAGE_TYPE)
		fNesting.erase(fNesting.begin() + index);
	fCount--;
	fFlattenedSize -= FlattenedValueSize(oldSize);
}

// #pragma mark - MessageData

MessageData::MessageData() :
	fFlattenedSize(HeaderSize())
{
}

// A linear search, where the first match is the only one because AddValue and Parse keep names
// unique. The pointer must not be kept once fields are added or removed.
MessageField*
MessageData::FindField(const char* name)
{
	for (MessageField& field : fFields) {
		if (field.Name() == name)
			return &field;
	}
	return NULL;
}

const MessageField*
MessageData::FindField(const char* name) const
{
	// The cast only lets both overloads share one search, which changes nothing.
	return const_cast<MessageData*>(this)->FindField(name);
}

status_t
MessageData::CheckValue(type_code type, const void* data, size_t size,
	uint32* nesting)
{
	// B_ANY_TYPE is the wildcard of lookups, so no value may be stored under it.
	if (type == B_ANY_TYPE)
		return B_BAD_TYPE;
	// Tested before the contents, so an oversized message value is turned away without being
	// parsed.
	if (size > kMaxFlattenedSize)
		return B_NO_MEMORY;
	if (size > 0 && data == NULL)
		return B_BAD_VALUE;
	// A message value of this message is one level below it.
	if (check_value(type, static_cast<const char*>(data), size, 1, nesting)
		!= B_OK) {
		return B_BAD_VALUE;
	}
	return B_OK;
}

status_t
MessageData::AddValue(const char* name, type_code type, const void* data,
	size_t size, uint32 nesting)
{
	// Adding a child of depth 2 makes this message at least 3 levels deep, and it is that sum
	// which must stay within the limit.
	if (type == B_MESSAGE_TYPE && nesting + 1 > kMaxNesting)
		return B_BAD_VALUE;

	MessageField* field = FindField(name);
	if (field != NULL && field->Type() != type)
		return B_BAD_TYPE;

	size_t nameLength = strlen(name);
	// An existing field grows by one value; a new field also brings its type, name and count.
	size_t growth = field != NULL
		? MessageField::FlattenedValueSize(size)
		: MessageField::FlattenedSizeOf(nameLength, size);
	// Testing size alone first keeps a huge one from wrapping the sum and slipping under the
	// limit. These tests come before any change, so a refused value leaves the fields as they
	// were.
	if (size > kMaxFlattenedSize || fFlattenedSize + growth > kMaxFlattenedSize)
		return B_NO_MEMORY;

	if (field == NULL) {
		if (fFields.size() >= kMaxFieldCount)
			return B_NO_MEMORY;
		fFields.emplace_back(name, nameLength, type);
		field = &fFields.back();
	}
	field->AddValue(data, size, nesting);
	fFlattenedSize += growth;
	return B_OK;
}

status_t
MessageData::ReplaceValue(const char* name, type_code type, int32 index,
	const void* data, size_t size, uint32 nesting)
{
	MessageField* field = FindField(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	if (field->Type() != type)
		return B_BAD_TYPE;
	size_t oldSize;
	if (field->ValueAt(index, &oldSize) == NULL)
		return B_BAD_INDEX;
	if (type == B_MESSAGE_TYPE && nesting + 1 > kMaxNesting)
		return B_BAD_VALUE;
	// The old value's bytes are taken off before the new ones are added, so a full message can
	// still swap a value for one of equal or smaller size.
	if (size > kMaxFlattenedSize
		|| fFlattenedSize - oldSize + size > kMaxFlattenedSize) {
		return B_NO_MEMORY;
	}
	field->ReplaceValue(index, data, size, nesting);
	fFlattenedSize = fFlattenedSize - oldSize + size;
	return B_OK;
}

status_t
MessageData::RemoveValue(const char* name, int32 index)
{
	MessageField* field = FindField(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	if (index < 0 || index >= field->CountValues())
		return B_BAD_INDEX;
	// A field must not be left without values: Parse rejects a count of 0, so such a message could
	// not be read back.
	if (field->CountValues() == 1)
		return RemoveField(name);
	size_t before = field->FlattenedSize();
	field->RemoveValue(index);
	fFlattenedSize -= before - field->FlattenedSize();
	return B_OK;
}

status_t
MessageData::RemoveField(const char* name)
{
	for (auto it = fFields.begin(); it != fFields.end(); ++it) {
		if (it->Name() == name) {
			// Has to come before the erase, which destroys the field that knows its size.
			fFlattenedSize -= it->FlattenedSize();
			fFields.erase(it);
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}

// Levels of messages below this one: 0 with no message values, 1 if the deepest child holds none
// itself.
uint32
MessageData::Nesting() const
{
	uint32 deepest = 0;
	for (const MessageField& field : fFields)
		deepest = std::max(deepest, field.Nesting());
	return deepest;
}

// The buffer must have room for the full flattened size, which BMessage::Flatten checks. Four
// header words are followed by the fields in stored order, and values are written back to back
// without the padding they have in memory.
void
MessageData::Flatten(uint32 what, char* buffer) const
{
	char* at = buffer;
	write_uint32(at, kFlattenedMagic);
	write_uint32(at + 4, kFlattenedVersion);
	write_uint32(at + 8, what);
	write_uint32(at + 12, static_cast<uint32>(fFields.size()));
	at += HeaderSize();

	for (const MessageField& field : fFields) {
		write_uint32(at, field.Type());
		at += 4;
		*at++ = static_cast<char>(field.Name().size());
		memcpy(at, field.Name().data(), field.Name().size());
		at += field.Name().size();
		write_uint32(at, static_cast<uint32>(field.CountValues()));
		at += 4;
		for (int32 i = 0; i < field.CountValues(); i++) {
			size_t size = 0;
			const void* value = field.ValueAt(i, &size);
			write_uint32(at, static_cast<uint32>(size));
			at += 4;
			memcpy(at, value, size);
			at += size;
		}
	}
}

// Checks a whole byte form and, if into is given, fills it. That store must be new: fields are
// appended without a look at existing ones. On failure it may hold some of them, so the caller has
// to drop it. The input must be used up exactly.
status_t
MessageData::Parse(const char* buffer, size_t size, uint32 depth, uint32* what,
	MessageData* into, uint32* nesting)
{
	*nesting = 0;
	if (depth > kMaxNesting || size > kMaxFlattenedSize)
		return B_BAD_DATA;

	ByteReader reader(buffer, size);
	uint32 magic;
	uint32 version;
	// A wrong magic or version means some other format and is reported apart from damage within a
	// message. Input too short to hold the magic counts as the former.
	if (!reader.ReadUInt32(&magic) || magic != kFlattenedMagic)
		return B_NOT_A_MESSAGE;
	if (!reader.ReadUInt32(&version))
		return B_BAD_DATA;
	if (version != kFlattenedVersion)
		return B_NOT_A_MESSAGE;

	uint32 fieldCount;
	if (!reader.ReadUInt32(what) || !reader.ReadUInt32(&fieldCount))
		return B_BAD_DATA;
	// A field takes at least 13 bytes, so 30 remaining bytes can hold no more than 2. Testing this
	// first keeps the reservations below in proportion to the input.
	if (fieldCount > kMaxFieldCount
		|| fieldCount > reader.Remaining() / kMinFlattenedField) {
		return B_BAD_DATA;
	}

	// Names point into the buffer, so checking them for duplicates costs
	// no copies.
	std::vector<std::string_view> names;
	names.reserve(fieldCount);
	if (into != NULL)
		into->fFields.reserve(fieldCount);

	uint32 deepest = 0;
	for (uint32 i = 0; i < fieldCount; i++) {
		uint32 type;
		uint8 nameLength;
		const char* name;
		uint32 count;
		// The order matters, since each read starts where the last one ended. A zero inside a name
		// is refused because lookups take C strings and could not match it. The count is bounded
		// by the 4 byte size word that every value has.
		if (!reader.ReadUInt32(&type) || type == B_ANY_TYPE
			|| !reader.ReadUInt8(&nameLength)
			|| !reader.ReadBytes(nameLength, &name)
			|| memchr(name, '\0', nameLength) != NULL
			|| !reader.ReadUInt32(&count) || count == 0
			|| count > reader.Remaining() / 4) {
			return B_BAD_DATA;
		}
		names.emplace_back(name, nameLength);

		MessageField* field = NULL;
		if (into != NULL) {
			into->fFields.emplace_back(name, nameLength, type);
			field = &into->fFields.back();
			// Only as much as the input can still hold, so a lying count
			// costs nothing.
			size_t fixedSize = FixedSizeOf(type);
			if (count <= reader.Remaining() / (4 + fixedSize))
				field->Reserve(count);
		}

		for (uint32 j = 0; j < count; j++) {
			uint32 valueSize;
			const char* value;
			if (!reader.ReadUInt32(&valueSize)
				|| !reader.ReadBytes(valueSize, &value)) {
				return B_BAD_DATA;
			}
			uint32 valueNesting;
			// Values sit one level below the message being parsed, so a nested message is checked
			// against the depth limit at depth + 1.
			if (check_value(type, value, valueSize, depth + 1, &valueNesting)
				!= B_OK) {
				return B_BAD_DATA;
			}
			if (type == B_MESSAGE_TYPE)
				deepest = std::max(deepest, valueNesting + 1);
			if (field != NULL)
				field->AddValue(value, valueSize, valueNesting);
		}
		if (into != NULL)
			into->fFlattenedSize += field->FlattenedSize();
	}
	if (reader.Remaining() != 0)
		return B_BAD_DATA;

	// Sorting puts equal names side by side, so one pass finds duplicates without comparing every
	// pair. Lookups by name would reach only the first of two equal fields.
	std::sort(names.begin(), names.end());
	if (std::adjacent_find(names.begin(), names.end()) != names.end())
		return B_BAD_DATA;

	*nesting = deepest;
	return B_OK;
}

// Writes one line per value. The opening is not indented, as a nested message continues its
// parent's line, and no newline follows the closing brace.
void
MessageData::Print(FILE* stream, uint32 what, int indent) const
{
	fprintf(stream, "BMessage(");
	print_code(stream, what);
	fprintf(stream, ") {\n");
	for (const MessageField& field : fFields) {
		for (int32 i = 0; i < field.CountValues(); i++) {
			size_t size;
			const void* value = field.ValueAt(i, &size);
			// Padding the empty string to a width of indent + 4 produces the indentation.
			fprintf(stream, "%*s%s[%" PRId32 "] ", indent + 4, "",
				field.Name().c_str(), i);
			print_code(stream, field.Type());
			fprintf(stream, " = ");
			switch (field.Type()) {
				case B_BOOL_TYPE:
					fprintf(stream, "%s",
						read_value<uint8>(value) != 0 ? "true" : "false");
					break;
				case B_INT8_TYPE:
					fprintf(stream, "%d", read_value<int8>(value));
					break;
				case B_UINT8_TYPE:
				case B_CHAR_TYPE:
					fprintf(stream, "%u", read_value<uint8>(value));
					break;
				case B_INT16_TYPE:
					fprintf(stream, "%d", read_value<int16>(value));
					break;
				case B_INT32_TYPE:
					fprintf(stream, "%" PRId32 " (0x%08" PRIx32 ")",
						read_value<int32>(value), read_value<uint32>(value));
					break;
				case B_UINT32_TYPE:
				case B_RGB_COLOR_TYPE:
					fprintf(stream, "%" PRIu32 " (0x%08" PRIx32 ")",
						read_value<uint32>(value), read_value<uint32>(value));
					break;
				case B_INT64_TYPE:
					fprintf(stream, "%" PRId64, read_value<int64>(value));
					break;
				case B_FLOAT_TYPE:
					fprintf(stream, "%g", read_value<float>(value));
					break;
				case B_DOUBLE_TYPE:
					fprintf(stream, "%g", read_value<double>(value));
					break;
				case B_POINTER_TYPE:
					fprintf(stream, "%p", read_value<void*>(value));
					break;
				case B_STRING_TYPE:
					fprintf(stream, "\"%s\"", static_cast<const char*>(value));
					break;
				case B_POINT_TYPE:
				{
					BPoint point = read_value<BPoint>(value);
					fprintf(stream, "BPoint(%g, %g)", point.x, point.y);
					break;
				}
				case B_RECT_TYPE:
				{
					BRect rect = read_value<BRect>(value);
					fprintf(stream, "BRect(%g, %g, %g, %g)", rect.left,
						rect.top, rect.right, rect.bottom);
					break;
				}
				case B_MESSAGE_TYPE:
				{
					MessageData nested;
					uint32 nestedWhat;
					uint32 nesting;
					// The stored bytes are parsed into a temporary store just to print them. Depth
					// starts again at 0, since the real depth was checked when the value was
					// stored.
					if (Parse(static_cast<const char*>(value), size, 0,
							&nestedWhat, &nested, &nesting)
						== B_OK) {
						nested.Print(stream, nestedWhat, indent + 4);
					}
					break;
				}
				default:
				{
					const uint8* bytes = static_cast<const uint8*>(value);
					fprintf(stream, "%zu bytes:", size);
					// Shows at most 32 bytes of a type not handled above; the size printed before
					// them is the full one.
					for (size_t b = 0; b < size && b < 32; b++)
						fprintf(stream, " %02x", bytes[b]);
					if (size > 32)
						fprintf(stream, " ...");
					break;
				}
			}
			fprintf(stream, "\n");
		}
	}
	fprintf(stream, "%*s}", indent, "");
}

} // namespace BPrivate
