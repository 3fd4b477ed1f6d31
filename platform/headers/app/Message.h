// A message: a command code (`what`) plus named fields, each field an array
// of values of one type. Messages are plain data: copying one copies all its
// fields; nothing in it refers to another object except pointer fields,
// whose values mean something only inside the process that added them.
//
// Flatten writes a self-contained byte form; Unflatten accepts only what
// Flatten can write and rejects anything else (truncated, oversized,
// inconsistent) with an error, leaving the message empty. To keep that
// true, Add refuses what the byte form could not carry: names longer than
// 255 bytes, values of a fixed-size type in another size, messages nested
// more than 32 deep, and more than 16 MiB in all.
//
// Pointers that FindData and FindString hand out point into the message;
// they stay valid until that field is changed or the message goes away.
// A message is used by one thread at a time; copying a const one from
// several threads at once is safe.
#ifndef _MESSAGE_H
#define _MESSAGE_H

#include <memory>

#include <AppDefs.h>
#include <Messenger.h>
#include <Rect.h>
#include <SupportDefs.h>

class BMessage;

namespace BPrivate {
class MessageData;
bool IsRunnerMessage(const BMessage* message);
void MarkRunnerMessage(BMessage* message);
// Stamps a message that is being delivered with who sent it.
void SetReturnAddress(BMessage* message, BHandler* replyTo);
} // namespace BPrivate

class BMessage {
public:
	uint32 what;

	BMessage();
	BMessage(uint32 what);
	BMessage(const BMessage& other);
	virtual ~BMessage();

	BMessage& operator=(const BMessage& other);

	// Fields.
	status_t GetInfo(const char* name, type_code* typeFound,
		int32* countFound = NULL) const;
	status_t GetInfo(type_code type, int32 index, char** nameFound,
		type_code* typeFound, int32* countFound = NULL) const;
	int32 CountNames(type_code type) const;
	bool IsEmpty() const;
	void MakeEmpty();
	bool HasData(const char* name, type_code type, int32 index = 0) const;

	status_t AddData(const char* name, type_code type, const void* data,
		ssize_t numBytes, bool isFixedSize = true, int32 count = 1);
	status_t AddInt8(const char* name, int8 value);
	status_t AddUInt8(const char* name, uint8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddUInt32(const char* name, uint32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddBool(const char* name, bool value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddString(const char* name, const char* string);
	status_t AddRect(const char* name, BRect rect);
	status_t AddPoint(const char* name, BPoint point);
	status_t AddPointer(const char* name, const void* pointer);
	status_t AddMessage(const char* name, const BMessage* message);

	status_t FindData(const char* name, type_code type, int32 index,
		const void** data, ssize_t* numBytes) const;
	status_t FindData(const char* name, type_code type, const void** data,
		ssize_t* numBytes) const;
	status_t FindInt8(const char* name, int8* value) const;
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindUInt8(const char* name, uint8* value) const;
	status_t FindInt16(const char* name, int16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindUInt32(const char* name, uint32* value) const;
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindDouble(const char* name, double* value) const;
	status_t FindString(const char* name, const char** string) const;
	status_t FindString(const char* name, int32 index,
		const char** string) const;
	status_t FindRect(const char* name, BRect* rect) const;
	status_t FindRect(const char* name, int32 index, BRect* rect) const;
	status_t FindPoint(const char* name, BPoint* point) const;
	status_t FindPoint(const char* name, int32 index, BPoint* point) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index,
		BMessage* message) const;

	status_t ReplaceInt8(const char* name, int8 value);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceBool(const char* name, bool value);
	status_t ReplaceFloat(const char* name, float value);
	status_t ReplaceString(const char* name, const char* string);
	status_t ReplaceRect(const char* name, BRect rect);
	status_t ReplacePoint(const char* name, BPoint point);
	status_t ReplaceMessage(const char* name, const BMessage* message);

	status_t RemoveName(const char* name);
	status_t RemoveData(const char* name, int32 index = 0);

	bool HasInt8(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasRect(const char* name, int32 index = 0) const;
	bool HasPoint(const char* name, int32 index = 0) const;
	bool HasMessage(const char* name, int32 index = 0) const;

	// Who sent the message: the reply handler named to SendMessage or
	// PostMessage, otherwise the looper whose thread sent it. An invalid
	// messenger for a message sent from any other thread, or never sent;
	// the address stays with the message after its sender has gone, so
	// that it still tells one sender from another.
	BMessenger ReturnAddress() const;
	// Every sender lives in this process.
	bool IsSourceRemote() const { return false; }

	// Convenience getters: the value, or the default when absent.
	int32 GetInt32(const char* name, int32 defaultValue) const;
	const char* GetString(const char* name,
		const char* defaultValue = NULL) const;

	// The byte form.
	ssize_t FlattenedSize() const;
	status_t Flatten(char* buffer, ssize_t size) const;
	status_t Unflatten(const char* buffer, ssize_t size);

	void PrintToStream() const;

private:
	friend bool BPrivate::IsRunnerMessage(const BMessage* message);
	friend void BPrivate::MarkRunnerMessage(BMessage* message);
	friend void BPrivate::SetReturnAddress(BMessage* message,
		BHandler* replyTo);

	// Null while the message has no fields, so that a bare command such
	// as a timer tick costs no allocation.
	std::unique_ptr<BPrivate::MessageData> fData;
	// What the platform knows of this message beyond its fields; copies
	// keep it, the byte form does not carry it.
	bool fFromRunner = false;
	BMessenger fReturnAddress;
};

#endif // _MESSAGE_H
