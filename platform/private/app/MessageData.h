// The fields of a BMessage and their byte form.
//
// A message keeps its fields in the order they were first added; each field
// is one name, one type and an ordered array of values stored back to back
// in one buffer, so a message costs a few allocations per field however many
// values it holds. Values of fixed-size types sit at their natural stride;
// values of other types start on 8-byte boundaries, so FindData hands out
// pointers that may be read as the type they hold.
//
// Nested messages are kept in their flattened form: copying a message is a
// copy of bytes, and Flatten writes them unchanged.
//
// Invariant kept by every mutation: a message always flattens to bytes that
// Unflatten accepts (names at most kMaxNameLength bytes without NUL,
// fixed-size values of their exact size, strings ending in NUL, nested
// messages well formed and at most kMaxNesting deep, the whole form at most
// kMaxFlattenedSize bytes). So Unflatten can be strict and reject anything
// Flatten would not write.
//
// Not thread-safe: like the message that holds it, one thread at a time.
#ifndef _MESSAGE_DATA_H
#define _MESSAGE_DATA_H

#include <cstdio>
#include <string>
#include <vector>

#include <SupportDefs.h>

namespace BPrivate {

// Limits of the byte form. They bound what a hostile peer can make us
// allocate or recurse through.
constexpr size_t kMaxFlattenedSize = 16 * 1024 * 1024;
constexpr size_t kMaxNameLength = 255;
constexpr uint32 kMaxNesting = 32;
constexpr size_t kMaxFieldCount = 4096;

// "BMSG" in the first four bytes, then the layout version.
constexpr uint32 kFlattenedMagic = 0x47534d42;
constexpr uint32 kFlattenedVersion = 1;

// Byte size of each value of a fixed-size type, 0 for types whose values may
// have any size.
size_t FixedSizeOf(type_code type);

class MessageField {
public:
	MessageField(const char* name, size_t nameLength, type_code type);

	const std::string& Name() const { return fName; }
	type_code Type() const { return fType; }
	int32 CountValues() const { return static_cast<int32>(fCount); }

	const void* ValueAt(int32 index, size_t* size) const;
	// Depth of the message held at index (messages only): 0 when it holds
	// no message itself.
	uint32 NestingAt(int32 index) const;
	// Deepest nesting below this field: 1 + the deepest value, 0 when the
	// field holds no messages.
	uint32 Nesting() const;

	// Room for count more values, for a parser that knows how many come.
	void Reserve(size_t count);
	void AddValue(const void* data, size_t size, uint32 nesting);
	void ReplaceValue(int32 index, const void* data, size_t size,
		uint32 nesting);
	void RemoveValue(int32 index);

	// Bytes this field takes in the flattened form.
	size_t FlattenedSize() const { return fFlattenedSize; }
	static size_t FlattenedSizeOf(size_t nameLength, size_t valueSize);
	static size_t FlattenedValueSize(size_t valueSize) { return 4 + valueSize; }

private:
	size_t _OffsetOf(int32 index) const;

	std::string fName;
	type_code fType;
	size_t fFixedSize;
	size_t fCount;
	size_t fFlattenedSize;
	std::vector<char> fBytes;
	// Variable-size types only: where each value starts and how long it is.
	std::vector<uint32> fStarts;
	std::vector<uint32> fSizes;
	// Message fields only: the depth of each value.
	std::vector<uint8> fNesting;
};

class MessageData {
public:
	MessageData();

	int32 CountFields() const { return static_cast<int32>(fFields.size()); }
	MessageField& FieldAt(int32 index) { return fFields[index]; }
	const MessageField& FieldAt(int32 index) const { return fFields[index]; }
	MessageField* FindField(const char* name);
	const MessageField* FindField(const char* name) const;

	// Checks everything the invariant asks of a value before it is stored;
	// *nesting receives the depth of a message value.
	static status_t CheckValue(type_code type, const void* data, size_t size,
		uint32* nesting);

	// Values are checked by the caller (CheckValue); these keep the size
	// and the field order up to date.
	status_t AddValue(const char* name, type_code type, const void* data,
		size_t size, uint32 nesting);
	status_t ReplaceValue(const char* name, type_code type, int32 index,
		const void* data, size_t size, uint32 nesting);
	status_t RemoveValue(const char* name, int32 index);
	status_t RemoveField(const char* name);

	// Depth of the deepest message held, 0 when none is.
	uint32 Nesting() const;

	// Size of the whole flattened form, header included.
	size_t FlattenedSize() const { return fFlattenedSize; }
	static size_t HeaderSize() { return 16; }
	// Writes exactly FlattenedSize() bytes.
	void Flatten(uint32 what, char* buffer) const;

	// Parses a flattened message at the given nesting depth. With into
	// null it only checks; otherwise *into receives the fields (into must
	// be empty). Never reads outside [buffer, buffer + size).
	static status_t Parse(const char* buffer, size_t size, uint32 depth,
		uint32* what, MessageData* into, uint32* nesting);

	void Print(FILE* stream, uint32 what, int indent) const;

private:
	std::vector<MessageField> fFields;
	size_t fFlattenedSize;
};

} // namespace BPrivate

#endif // _MESSAGE_DATA_H
