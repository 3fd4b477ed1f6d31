/*
 * Keeps a command code beside a lazily created store of named, typed value lists. Typed adds go
 * through AddData, which checks name and value before the store copies the bytes; typed finds go
 * through FindData, which points into that store. Nested messages are flattened on the way in,
 * kept as bytes, and parsed again when found. A null store and a store without fields both mean an
 * empty message, so methods test for null before using it. The runner mark and return address live
 * outside the store and stay out of the byte form.
 */
#include <Message.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <Looper.h>
#include <OS.h>

#include "MessageData.h"
#include "MessagePrivate.h"
#include "TokenSpace.h"

using BPrivate::MessageData;
using BPrivate::MessageField;

namespace {

// What every name must be to be stored: present and short enough for the
// byte form, which keeps its length in one byte.
bool
is_valid_name(const char* name)
{
	// strnlen stops one character past the limit, so an overlong name costs a bounded read. A name
	// of exactly kMaxNameLength passes; a longer one yields kMaxNameLength + 1 and fails. The
	// empty name passes.
	return name != NULL
		&& strnlen(name, BPrivate::kMaxNameLength + 1)
		<= BPrivate::kMaxNameLength;
}

// Copies one fixed-size value into the caller's variable, which stays untouched on failure. T must
// have the size FixedSizeOf gives for type: the stored size is not compared here, so a larger T
// would read past the value and a smaller one would copy only part of it.
template<typename T>
status_t
find_fixed(const BMessage& message, const char* name, type_code type,
	int32 index, T* value)
{
	if (value == NULL)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = message.FindData(name, type, index, &data, &size);
	if (status != B_OK)
		return status;
	memcpy(value, data, sizeof(T));
	return B_OK;
}

} // namespace

BMessage::BMessage() :
	what(0)
{
}

BMessage::BMessage(uint32 command) :
	what(command)
{
}

// The store is copied in depth, so later changes to either message do not reach the other. The
// runner mark and return address come along too, unlike in a trip through Flatten and Unflatten.
BMessage::BMessage(const BMessage& other) :
	what(other.what),
	fData(other.fData ? std::make_unique<MessageData>(*other.fData) : nullptr),
	fFromRunner(other.fFromRunner),
	fReturnAddress(other.fReturnAddress)
{
}

// Defaulted here, where MessageData is a complete type, because destroying the unique_ptr needs
// its full definition.
BMessage::~BMessage() = default;

BMessage&
BMessage::operator=(const BMessage& other)
{
	if (this != &other) {
		what = other.what;
		// The new store is built in full before the assignment frees the old one.
		fData = other.fData ? std::make_unique<MessageData>(*other.fData)
							: nullptr;
		fFromRunner = other.fFromRunner;
		fReturnAddress = other.fReturnAddress;
	}
	return *this;
}

// #pragma mark - fields

status_t
BMessage::GetInfo(const char* name, type_code* typeFound,
	int32* countFound) const
{
	// A null name returns before the outputs are written, while an unknown name sets them to 0.
	// Either output may be null.
	if (name == NULL)
		return B_BAD_VALUE;
	const MessageField* field = fData ? fData->FindField(name) : NULL;
	if (field == NULL) {
		if (typeFound != NULL)
			*typeFound = 0;
		if (countFound != NULL)
			*countFound = 0;
		return B_NAME_NOT_FOUND;
	}
	if (typeFound != NULL)
		*typeFound = field->Type();
	if (countFound != NULL)
		*countFound = field->CountValues();
	return B_OK;
}

// Walks the fields in stored order and counts those of the wanted type. With fields of type int32,
// string and int32, asking for int32 at index 1 skips the string and finds the third field.
status_t
BMessage::GetInfo(type_code type, int32 index, char** nameFound,
	type_code* typeFound, int32* countFound) const
{
	if (index < 0)
		return B_BAD_INDEX;
	int32 matching = 0;
	int32 count = fData ? fData->CountFields() : 0;
	for (int32 i = 0; i < count; i++) {
		const MessageField& field = fData->FieldAt(i);
		if (type != B_ANY_TYPE && field.Type() != type)
			continue;
		if (matching++ == index) {
			// The name is the field's own string, not a copy: the caller must not write to it,
			// free it or keep it past a change to the message.
			if (nameFound != NULL)
				*nameFound = const_cast<char*>(field.Name().c_str());
			if (typeFound != NULL)
				*typeFound = field.Type();
			if (countFound != NULL)
				*countFound = field.CountValues();
			return B_OK;
		}
	}
	// No match at all is a type error; some matches but too few for index is an index error. An
	// empty message therefore gives B_BAD_TYPE, even for B_ANY_TYPE.
	return matching == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

int32
BMessage::CountNames(type_code type) const
{
	int32 count = fData ? fData->CountFields() : 0;
	if (type == B_ANY_TYPE)
		return count;
	int32 matching = 0;
	for (int32 i = 0; i < count; i++) {
		if (fData->FieldAt(i).Type() == type)
			matching++;
	}
	return matching;
}

bool
BMessage::IsEmpty() const
{
	// The store can outlive its last field, and AddData can create one and then fail, so a
	// non-null store alone does not mean there is data.
	return !fData || fData->CountFields() == 0;
}

// Drops the fields only; what, the runner mark and the return address stay.
void
BMessage::MakeEmpty()
{
	fData.reset();
}

bool
BMessage::HasData(const char* name, type_code type, int32 index) const
{
	const void* data;
	ssize_t size;
	return FindData(name, type, index, &data, &size) == B_OK;
}

status_t
BMessage::AddData(const char* name, type_code type, const void* data,
	ssize_t numBytes, bool /*isFixedSize*/, int32 /*count*/)
{
	// Whether values are fixed in size follows from the type alone, so
	// that the byte form need not carry it and cannot contradict it.
	if (!is_valid_name(name) || numBytes < 0)
		return B_BAD_VALUE;
	// CheckValue sets this to the levels of messages inside a message value, and to 0 for other
	// types. AddValue needs it to enforce the depth limit without parsing the bytes again.
	uint32 nesting;
	status_t status = MessageData::CheckValue(type, data,
		static_cast<size_t>(numBytes), &nesting);
	if (status != B_OK)
		return status;
	// Created only once the value has passed, so a rejected value does not leave an empty store
	// behind.
	if (!fData)
		fData = std::make_unique<MessageData>();
	return fData->AddValue(name, type, data, static_cast<size_t>(numBytes),
		nesting);
}

status_t
BMessage::AddInt8(const char* name, int8 value)
{
	return AddData(name, B_INT8_TYPE, &value, sizeof(value));
}

status_t
BMessage::AddUInt8(const char* name, uint8 value)
{
	return AddData(name, B_UINT8_TYPE, &value, sizeof(value));
}

status_t
BMessage::AddInt16(const char* name, int16 value)
{
	return AddData(name, B_INT16_TYPE, &value, sizeof(value));
}

status_t
BMessage::AddInt32(const char* name, int32 value)
{
	return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t
BMessage::AddUInt32(const char* name, uint32 value)
{
	return AddData(name, B_UINT32_TYPE, &value, sizeof(value));
}

status_t
BMessage::AddInt64(const char* name, int64 value)
{
	return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}

status_t
BMessage::AddBool(const char* name, bool value)
{
	// Stored as one byte of 0 or 1, the size FixedSizeOf demands for B_BOOL_TYPE, whatever
	// sizeof(bool) may be.
	uint8 byte = value ? 1 : 0;
	return AddData(name, B_BOOL_TYPE, &byte, sizeof(byte));
}

status_t
BMessage::AddFloat(const char* name, float value)
{
	return AddData(name, B_FLOAT_TYPE, &value, sizeof(value));
}

status_t
BMessage::AddDouble(const char* name, double value)
{
	return AddData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}

status_t
BMessage::AddString(const char* name, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	// The terminator is stored as well, since the value check insists on it and FindString relies
	// on it: "abc" takes 4 bytes, the empty string 1.
	return AddData(name, B_STRING_TYPE, string, strlen(string) + 1, false);
}

status_t
BMessage::AddRect(const char* name, BRect rect)
{
	return AddData(name, B_RECT_TYPE, &rect, sizeof(rect));
}

status_t
BMessage::AddPoint(const char* name, BPoint point)
{
	return AddData(name, B_POINT_TYPE, &point, sizeof(point));
}

// Stores the address, not what it points at. Whoever adds it must keep the target alive for as
// long as a reader may use it.
status_t
BMessage::AddPointer(const char* name, const void* pointer)
{
	return AddData(name, B_POINTER_TYPE, &pointer, sizeof(pointer));
}

// Stores a snapshot: the child is flattened into a separate buffer before this store changes, so
// message may be this very message, and later changes to the child do not show up here.
status_t
BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (!is_valid_name(name) || message == NULL)
		return B_BAD_VALUE;
	// The child is well formed by construction; only its depth and size
	// need checking, which AddValue does.
	ssize_t size = message->FlattenedSize();
	std::vector<char> bytes(static_cast<size_t>(size));
	message->Flatten(bytes.data(), size);
	// Levels already inside the child, 0 if it holds no messages. AddValue counts the child itself
	// as one more.
	uint32 nesting = message->fData ? message->fData->Nesting() : 0;
	if (!fData)
		fData = std::make_unique<MessageData>();
	return fData->AddValue(name, B_MESSAGE_TYPE, bytes.data(), bytes.size(),
		nesting);
}

// Hands out a pointer into the store, not a copy. It holds only until the message is changed or
// destroyed, as adding to a field may move its buffer.
status_t
BMessage::FindData(const char* name, type_code type, int32 index,
	const void** data, ssize_t* numBytes) const
{
	if (name == NULL || data == NULL)
		return B_BAD_VALUE;
	const MessageField* field = fData ? fData->FindField(name) : NULL;
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	// B_ANY_TYPE accepts whatever type the field has; anything else must match exactly, with no
	// conversion between, say, int32 and uint32.
	if (type != B_ANY_TYPE && field->Type() != type)
		return B_BAD_TYPE;
	size_t size;
	const void* value = field->ValueAt(index, &size);
	if (value == NULL)
		return B_BAD_INDEX;
	*data = value;
	if (numBytes != NULL)
		*numBytes = static_cast<ssize_t>(size);
	return B_OK;
}

status_t
BMessage::FindData(const char* name, type_code type, const void** data,
	ssize_t* numBytes) const
{
	return FindData(name, type, 0, data, numBytes);
}

status_t
BMessage::FindInt8(const char* name, int8* value) const
{
	return find_fixed(*this, name, B_INT8_TYPE, 0, value);
}

status_t
BMessage::FindInt8(const char* name, int32 index, int8* value) const
{
	return find_fixed(*this, name, B_INT8_TYPE, index, value);
}

status_t
BMessage::FindUInt8(const char* name, uint8* value) const
{
	return find_fixed(*this, name, B_UINT8_TYPE, 0, value);
}

status_t
BMessage::FindInt16(const char* name, int16* value) const
{
	return find_fixed(*this, name, B_INT16_TYPE, 0, value);
}

status_t
BMessage::FindInt32(const char* name, int32* value) const
{
	return find_fixed(*this, name, B_INT32_TYPE, 0, value);
}

status_t
BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
	return find_fixed(*this, name, B_INT32_TYPE, index, value);
}

status_t
BMessage::FindUInt32(const char* name, uint32* value) const
{
	return find_fixed(*this, name, B_UINT32_TYPE, 0, value);
}

status_t
BMessage::FindInt64(const char* name, int64* value) const
{
	return find_fixed(*this, name, B_INT64_TYPE, 0, value);
}

status_t
BMessage::FindBool(const char* name, bool* value) const
{
	return FindBool(name, 0, value);
}

status_t
BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	// Read as a byte: a peer may send any byte, and only 0 and 1 are
	// valid bool objects.
	uint8 byte;
	// find_fixed is given the local byte, so it cannot notice a null value pointer; that has to be
	// caught here.
	if (value == NULL)
		return B_BAD_VALUE;
	status_t status = find_fixed(*this, name, B_BOOL_TYPE, index, &byte);
	if (status == B_OK)
		*value = byte != 0;
	return status;
}

status_t
BMessage::FindFloat(const char* name, float* value) const
{
	return find_fixed(*this, name, B_FLOAT_TYPE, 0, value);
}

status_t
BMessage::FindFloat(const char* name, int32 index, float* value) const
{
	return find_fixed(*this, name, B_FLOAT_TYPE, index, value);
}

status_t
BMessage::FindDouble(const char* name, double* value) const
{
	return find_fixed(*this, name, B_DOUBLE_TYPE, 0, value);
}

status_t
BMessage::FindString(const char* name, const char** string) const
{
	return FindString(name, 0, string);
}

status_t
BMessage::FindString(const char* name, int32 index, const char** string) const
{
	if (string == NULL)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = FindData(name, B_STRING_TYPE, index, &data, &size);
	// Usable as a C string because values of this type are stored only with a terminating zero.
	// The pointer has the same lifetime as one from FindData.
	if (status == B_OK)
		*string = static_cast<const char*>(data);
	return status;
}

status_t
BMessage::FindRect(const char* name, BRect* rect) const
{
	return find_fixed(*this, name, B_RECT_TYPE, 0, rect);
}

status_t
BMessage::FindRect(const char* name, int32 index, BRect* rect) const
{
	return find_fixed(*this, name, B_RECT_TYPE, index, rect);
}

status_t
BMessage::FindPoint(const char* name, BPoint* point) const
{
	return find_fixed(*this, name, B_POINT_TYPE, 0, point);
}

status_t
BMessage::FindPoint(const char* name, int32 index, BPoint* point) const
{
	return find_fixed(*this, name, B_POINT_TYPE, index, point);
}

status_t
BMessage::FindPointer(const char* name, void** pointer) const
{
	return find_fixed(*this, name, B_POINTER_TYPE, 0, pointer);
}

status_t
BMessage::FindMessage(const char* name, BMessage* message) const
{
	return FindMessage(name, 0, message);
}

// The two ways to fail differ for the caller: if the lookup fails, message keeps its contents, but
// if Unflatten fails, message ends up empty.
status_t
BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	if (message == NULL)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = FindData(name, B_MESSAGE_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	// Unflatten parses before it replaces anything, so message may be
	// this very message.
	return message->Unflatten(static_cast<const char*>(data), size);
}

// #pragma mark - replacing and removing

namespace {

// Shared path of the fixed-size and string replacements. It does not create a store or a field:
// replacing needs an existing name of the same type. The name's length is not checked, since an
// overlong name simply matches no field.
status_t
replace_data(std::unique_ptr<MessageData>& data, const char* name,
	type_code type, const void* value, size_t size)
{
	if (name == NULL)
		return B_BAD_VALUE;
	if (!data)
		return B_NAME_NOT_FOUND;
	uint32 nesting;
	status_t status = MessageData::CheckValue(type, value, size, &nesting);
	if (status != B_OK)
		return status;
	// Index 0: the first value is replaced and further values under the name stay as they are.
	return data->ReplaceValue(name, type, 0, value, size, nesting);
}

} // namespace

status_t
BMessage::ReplaceInt8(const char* name, int8 value)
{
	return replace_data(fData, name, B_INT8_TYPE, &value, sizeof(value));
}

status_t
BMessage::ReplaceInt32(const char* name, int32 value)
{
	return replace_data(fData, name, B_INT32_TYPE, &value, sizeof(value));
}

status_t
BMessage::ReplaceBool(const char* name, bool value)
{
	uint8 byte = value ? 1 : 0;
	return replace_data(fData, name, B_BOOL_TYPE, &byte, sizeof(byte));
}

status_t
BMessage::ReplaceFloat(const char* name, float value)
{
	return replace_data(fData, name, B_FLOAT_TYPE, &value, sizeof(value));
}

status_t
BMessage::ReplaceString(const char* name, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	return replace_data(fData, name, B_STRING_TYPE, string, strlen(string) + 1);
}

status_t
BMessage::ReplaceRect(const char* name, BRect rect)
{
	return replace_data(fData, name, B_RECT_TYPE, &rect, sizeof(rect));
}

status_t
BMessage::ReplacePoint(const char* name, BPoint point)
{
	return replace_data(fData, name, B_POINT_TYPE, &point, sizeof(point));
}

// Flattens first, as AddMessage does, so message may be this very message. The bytes come straight
// from Flatten and skip CheckValue; the store still checks depth and size.
status_t
BMessage::ReplaceMessage(const char* name, const BMessage* message)
{
	if (name == NULL || message == NULL)
		return B_BAD_VALUE;
	if (!fData)
		return B_NAME_NOT_FOUND;
	ssize_t size = message->FlattenedSize();
	std::vector<char> bytes(static_cast<size_t>(size));
	message->Flatten(bytes.data(), size);
	uint32 nesting = message->fData ? message->fData->Nesting() : 0;
	return fData->ReplaceValue(name, B_MESSAGE_TYPE, 0, bytes.data(),
		bytes.size(), nesting);
}

status_t
BMessage::RemoveName(const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	if (!fData)
		return B_NAME_NOT_FOUND;
	return fData->RemoveField(name);
}

// Removing the last value removes the name too, so GetInfo then reports B_NAME_NOT_FOUND and not a
// count of 0.
status_t
BMessage::RemoveData(const char* name, int32 index)
{
	if (name == NULL)
		return B_BAD_VALUE;
	if (!fData)
		return B_NAME_NOT_FOUND;
	return fData->RemoveValue(name, index);
}

// #pragma mark - typed presence and defaults

bool
BMessage::HasInt8(const char* name, int32 index) const
{
	// A name that exists with another type counts as absent.
	return HasData(name, B_INT8_TYPE, index);
}

bool
BMessage::HasInt32(const char* name, int32 index) const
{
	return HasData(name, B_INT32_TYPE, index);
}

bool
BMessage::HasString(const char* name, int32 index) const
{
	return HasData(name, B_STRING_TYPE, index);
}

bool
BMessage::HasRect(const char* name, int32 index) const
{
	return HasData(name, B_RECT_TYPE, index);
}

bool
BMessage::HasPoint(const char* name, int32 index) const
{
	return HasData(name, B_POINT_TYPE, index);
}

bool
BMessage::HasMessage(const char* name, int32 index) const
{
	return HasData(name, B_MESSAGE_TYPE, index);
}

// The default covers every failed lookup, so a missing name and a value of another type look the
// same to the caller.
int32
BMessage::GetInt32(const char* name, int32 defaultValue) const
{
	int32 value;
	return FindInt32(name, &value) == B_OK ? value : defaultValue;
}

// The result is either a pointer into this message, with the lifetime FindData gives it, or
// defaultValue itself.
const char*
BMessage::GetString(const char* name, const char* defaultValue) const
{
	const char* value;
	return FindString(name, &value) == B_OK ? value : defaultValue;
}

// #pragma mark - byte form

ssize_t
BMessage::FlattenedSize() const
{
	// An empty message still has a header, which carries what.
	return static_cast<ssize_t>(
		fData ? fData->FlattenedSize() : MessageData::HeaderSize());
}

// A larger buffer is accepted, but only FlattenedSize bytes are written. Pass on that number and
// not the capacity, because Unflatten rejects trailing bytes.
status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == NULL || size < FlattenedSize())
		return B_BAD_VALUE;
	if (fData)
		fData->Flatten(what, buffer);
	else
		MessageData().Flatten(what, buffer);
	return B_OK;
}

status_t
BMessage::Unflatten(const char* buffer, ssize_t size)
{
	// Parse into a fresh store and swap it in only on success: a failure
	// leaves the message empty, and buffer may belong to this message.
	std::unique_ptr<MessageData> parsed;
	uint32 parsedWhat = 0;
	status_t status;
	if (buffer == NULL || size < 0)
		status = B_BAD_VALUE;
	else {
		try {
			parsed = std::make_unique<MessageData>();
			uint32 nesting;
			// Depth 0 marks this as the outermost message; messages inside it are checked at 1, 2
			// and so on.
			status = MessageData::Parse(buffer, static_cast<size_t>(size), 0,
				&parsedWhat, parsed.get(), &nesting);
		} catch (const std::bad_alloc&) {
			status = B_NO_MEMORY;
		}
	}

	// Bytes come from outside; nothing the platform marks travels in them.
	fFromRunner = false;
	fReturnAddress = BMessenger();
	if (status != B_OK) {
		what = 0;
		fData.reset();
		return status;
	}
	what = parsedWhat;
	// A message without fields goes back to a null store, the form a newly made message has.
	if (parsed->CountFields() == 0)
		parsed.reset();
	fData = std::move(parsed);
	return B_OK;
}

void
BMessage::PrintToStream() const
{
	// Print needs a store, so an empty temporary one stands in and shows just the command code and
	// braces.
	if (fData)
		fData->Print(stdout, what, 0);
	else
		MessageData().Print(stdout, what, 0);
	// Print leaves its last line open, because a nested message is followed by more output from
	// its parent.
	fputc('\n', stdout);
	fflush(stdout);
}

// #pragma mark - private

bool
BPrivate::IsRunnerMessage(const BMessage* message)
{
	return message != NULL && message->fFromRunner;
}

// Sets the mark that IsRunnerMessage reads. Copying a message carries it along; Unflatten clears
// it.
void
BPrivate::MarkRunnerMessage(BMessage* message)
{
	if (message != NULL)
		message->fFromRunner = true;
}

// Picks the given handler, else the looper of the calling thread, else an empty messenger. It must
// run on the sending thread, as find_thread(NULL) names whichever thread calls it.
void
BPrivate::SetReturnAddress(BMessage* message, BHandler* replyTo)
{
	if (message == NULL)
		return;
	if (replyTo != NULL) {
		message->fReturnAddress = BMessenger(replyTo);
		return;
	}
	// The sending thread's own looper is alive while it sends.
	BLooper* looper = BPrivate::TokenSpace::Default().LooperForThread(
		find_thread(NULL));
	message->fReturnAddress = looper != NULL ? BMessenger(looper)
											 : BMessenger();
}

BMessenger
BMessage::ReturnAddress() const
{
	return fReturnAddress;
}
