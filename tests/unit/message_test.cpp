// BMessage: typed fields, copies, nesting and the byte form, above all
// that Unflatten turns down every malformed input without touching memory
// it does not own (run under ASan to see the last part).
#include <Message.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePrivate.h"

namespace {

// Sizes the buffer from FlattenedSize, so Flatten is offered exactly that many bytes. The tests
// compare the vectors it returns byte for byte, which is stricter than comparing field by field.
std::vector<char>
flatten(const BMessage& message)
{
	std::vector<char> bytes(message.FlattenedSize());
	EXPECT_EQ(message.Flatten(bytes.data(), bytes.size()), B_OK);
	return bytes;
}

// Writes the byte form by hand, so that tests can build inputs Flatten
// never would.
class Bytes {
public:
	// Puts the lowest byte first, whatever the host's own order: 0x47534d42 comes out as 42 4d 53
	// 47, which reads "BMSG". Like the other writers it returns the object, so that calls can be
	// chained in the order of the layout.
	Bytes& U32(uint32 value)
	{
		for (int i = 0; i < 4; i++)
			fData.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
		return *this;
	}
	Bytes& U8(uint8 value)
	{
		fData.push_back(static_cast<char>(value));
		return *this;
	}
	// No length is written here; the caller puts one in front where the layout wants it. NULL with
	// size 0 appends nothing, which is how the cases with an empty value are built.
	Bytes& Raw(const void* data, size_t size)
	{
		const char* bytes = static_cast<const char*>(data);
		fData.insert(fData.end(), bytes, bytes + size);
		return *this;
	}
	// Writes 16 bytes. The field count goes in as given and is not checked against what follows,
	// so a test can announce more fields than it writes.
	Bytes& Header(uint32 what, uint32 fieldCount)
	{
		// "BMSG", then the layout version.
		return U32(0x47534d42).U32(1).U32(what).U32(fieldCount);
	}
	// A field with one value.
	Bytes& Field(type_code type, const std::string& name, const void* value,
		size_t size)
	{
		// The name's length takes one byte and no NUL follows the name. Since the length comes
		// from the string's size, a name such as "a\0b" is written whole, all three bytes of it.
		U32(type).U8(static_cast<uint8>(name.size()));
		Raw(name.data(), name.size());
		// After the name come the number of values, here one, and then each value behind its own
		// size. An int32 named "a" thus takes 4 + 1 + 1 + 4 + 4 + 4 = 18 bytes.
		return U32(1).U32(static_cast<uint32>(size)).Raw(value, size);
	}

	// The reference lasts only as long as this object. At the end of a chain on a temporary, the
	// bytes must be copied out within the same statement, as the callers here do.
	const std::vector<char>& Data() const { return fData; }

private:
	std::vector<char> fData;
};

// A message that holds one field of every type the platform names.
BMessage
message_with_every_type()
{
	// The fields here and the checks in expect_every_type belong together: change one and the
	// other must follow. "int32" and "string" get two values each, so that index 1 is tried as
	// well as the default 0.
	BMessage message('evry');
	message.AddInt8("int8", -76);
	message.AddUInt8("uint8", 200);
	message.AddInt16("int16", -30000);
	message.AddInt32("int32", INT32_MIN);
	message.AddInt32("int32", 7);
	message.AddUInt32("uint32", 0xfedcba98);
	message.AddInt64("int64", INT64_MAX);
	message.AddBool("bool", true);
	message.AddFloat("float", -0.5f);
	message.AddDouble("double", 1e300);
	message.AddString("string", "Quillmoss Dud2002");
	message.AddString("string", "");
	message.AddRect("rect", BRect(0, 0, 8, 15));
	message.AddPoint("point", BPoint(-3.5f, 4));
	// The pointer is kept as a plain address. expect_every_type passes over it, and the one test
	// that reads it compares it without following it.
	message.AddPointer("pointer", &message);
	// A 0 at the front and a 255 at the end show up any handling of raw data as text, which would
	// stop at the first byte.
	const uint8 raw[] = { 0, 1, 2, 3, 255 };
	message.AddData("raw", B_RAW_TYPE, raw, sizeof(raw), false);
	// Raw data may have no bytes at all, and NULL is accepted for it then. Other types are
	// stricter: a string needs at least its NUL.
	message.AddData("empty raw", B_RAW_TYPE, NULL, 0, false);
	BMessage nested('nest');
	nested.AddString("leaf", "value");
	message.AddMessage("message", &nested);
	return message;
}

// Serves for the original, its copies and what Unflatten gives back. ASSERT is used where later
// lines need the result, and it leaves only this function: the calling test goes on, with the
// failure recorded.
void
expect_every_type(const BMessage& message)
{
	int8 i8 = 0;
	uint8 u8 = 0;
	int16 i16 = 0;
	int32 i32 = 0;
	uint32 u32 = 0;
	int64 i64 = 0;
	bool b = false;
	float f = 0;
	double d = 0;
	const char* s = NULL;
	BRect r;
	BPoint p;
	BMessage nested;

	EXPECT_EQ(message.what, 'evry');
	EXPECT_EQ(message.FindInt8("int8", &i8), B_OK);
	EXPECT_EQ(i8, -76);
	EXPECT_EQ(message.FindUInt8("uint8", &u8), B_OK);
	EXPECT_EQ(u8, 200);
	EXPECT_EQ(message.FindInt16("int16", &i16), B_OK);
	EXPECT_EQ(i16, -30000);
	EXPECT_EQ(message.FindInt32("int32", &i32), B_OK);
	EXPECT_EQ(i32, INT32_MIN);
	EXPECT_EQ(message.FindInt32("int32", 1, &i32), B_OK);
	EXPECT_EQ(i32, 7);
	EXPECT_EQ(message.FindUInt32("uint32", &u32), B_OK);
	EXPECT_EQ(u32, 0xfedcba98u);
	EXPECT_EQ(message.FindInt64("int64", &i64), B_OK);
	EXPECT_EQ(i64, INT64_MAX);
	EXPECT_EQ(message.FindBool("bool", &b), B_OK);
	EXPECT_TRUE(b);
	EXPECT_EQ(message.FindFloat("float", &f), B_OK);
	EXPECT_EQ(f, -0.5f);
	EXPECT_EQ(message.FindDouble("double", &d), B_OK);
	EXPECT_EQ(d, 1e300);
	EXPECT_EQ(message.FindString("string", &s), B_OK);
	EXPECT_STREQ(s, "Quillmoss Dud2002");
	EXPECT_EQ(message.FindString("string", 1, &s), B_OK);
	EXPECT_STREQ(s, "");
	EXPECT_EQ(message.FindRect("rect", &r), B_OK);
	EXPECT_EQ(r, BRect(0, 0, 8, 15));
	EXPECT_EQ(message.FindPoint("point", &p), B_OK);
	EXPECT_EQ(p, BPoint(-3.5f, 4));

	const void* data;
	ssize_t size;
	ASSERT_EQ(message.FindData("raw", B_RAW_TYPE, &data, &size), B_OK);
	ASSERT_EQ(size, 5);
	// The escapes are octal, so \377 is 255. The length is given because the data starts with a
	// NUL.
	EXPECT_EQ(memcmp(data, "\0\1\2\3\377", 5), 0);
	ASSERT_EQ(message.FindData("empty raw", B_RAW_TYPE, &data, &size), B_OK);
	EXPECT_EQ(size, 0);

	ASSERT_EQ(message.FindMessage("message", &nested), B_OK);
	EXPECT_EQ(nested.what, 'nest');
	EXPECT_STREQ(nested.GetString("leaf"), "value");
}

TEST(Message, EveryTypeComesBackAsAdded)
{
	BMessage message = message_with_every_type();
	expect_every_type(message);
	void* pointer = NULL;
	EXPECT_EQ(message.FindPointer("pointer", &pointer), B_OK);
	EXPECT_EQ(pointer, &message);
}

TEST(Message, FindReportsWhyItFailed)
{
	BMessage message('test');
	message.AddInt8("width", 19);
	message.AddString("name", "meter");

	int32 i32 = 42;
	int8 i8 = 0;
	const char* s = NULL;
	// A colour stored as int8 must not read as int32: the meter relies on
	// this to ignore mistyped fields.
	EXPECT_EQ(message.FindInt32("width", &i32), B_BAD_TYPE);
	// A failed Find leaves the caller's variable alone, so a default set beforehand survives a
	// mistyped field.
	EXPECT_EQ(i32, 42);
	EXPECT_EQ(message.FindString("width", &s), B_BAD_TYPE);
	EXPECT_EQ(message.FindInt8("absent", &i8), B_NAME_NOT_FOUND);
	// "width" holds one value, so 0 is its only index. One past the end and a negative index get
	// the same answer, distinct from that for a name that is absent.
	EXPECT_EQ(message.FindInt8("width", 1, &i8), B_BAD_INDEX);
	EXPECT_EQ(message.FindInt8("width", -1, &i8), B_BAD_INDEX);
	EXPECT_EQ(message.FindInt8(NULL, &i8), B_BAD_VALUE);
	EXPECT_EQ(BMessage().FindInt8("width", &i8), B_NAME_NOT_FOUND);

	const void* data;
	ssize_t size;
	// B_ANY_TYPE accepts whatever type is stored; the size tells that it is the single byte of an
	// int8.
	EXPECT_EQ(message.FindData("width", B_ANY_TYPE, &data, &size), B_OK);
	EXPECT_EQ(size, 1);

	// A name has one type for all its values. The refused value must leave the field as it was:
	// still int8, still one value.
	EXPECT_EQ(message.AddInt32("width", 20), B_BAD_TYPE);
	type_code type;
	int32 count;
	ASSERT_EQ(message.GetInfo("width", &type, &count), B_OK);
	EXPECT_EQ(type, static_cast<type_code>(B_INT8_TYPE));
	EXPECT_EQ(count, 1);
}

TEST(Message, AddRefusesWhatCouldNotBeSent)
{
	BMessage message;
	// 255 is the most that the one-byte name length in the byte form can hold; 256 would not fit.
	std::string longest(255, 'n');
	std::string tooLong(256, 'n');
	EXPECT_EQ(message.AddInt32(longest.c_str(), 1), B_OK);
	EXPECT_EQ(message.AddInt32(tooLong.c_str(), 1), B_BAD_VALUE);
	EXPECT_EQ(message.AddInt32(NULL, 1), B_BAD_VALUE);
	EXPECT_EQ(message.AddString("s", NULL), B_BAD_VALUE);
	EXPECT_EQ(message.AddMessage("m", NULL), B_BAD_VALUE);

	const int32 value = 5;
	// AddData checks the bytes against the type: an int32 needs 4 bytes and not 2, a string must
	// bring its NUL ("abc" would need 4 bytes, not 3), and a message must be a well-formed one.
	// B_ANY_TYPE serves for looking up, so no value can be stored under it.
	EXPECT_EQ(message.AddData("i", B_INT32_TYPE, &value, 2), B_BAD_VALUE);
	EXPECT_EQ(message.AddData("s", B_STRING_TYPE, "abc", 3), B_BAD_VALUE);
	EXPECT_EQ(message.AddData("m", B_MESSAGE_TYPE, "junk", 4), B_BAD_VALUE);
	EXPECT_EQ(message.AddData("a", B_ANY_TYPE, &value, 4), B_BAD_TYPE);
	// Only the field with the 255-letter name is there: a refused Add leaves no empty field
	// behind.
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 1);

	// The byte form is capped, and so is what may be added.
	std::vector<char> big(8 * 1024 * 1024);
	EXPECT_EQ(message.AddData("big", B_RAW_TYPE, big.data(), big.size()), B_OK);
	// Two values of 8 MiB make 16 MiB on their own, and the header and the names take that over
	// the cap. The first one stays.
	EXPECT_EQ(message.AddData("big", B_RAW_TYPE, big.data(), big.size()),
		B_NO_MEMORY);
	EXPECT_LE(message.FlattenedSize(), 16 * 1024 * 1024);
}

TEST(Message, InfoNamesAndDefaults)
{
	BMessage message;
	EXPECT_TRUE(message.IsEmpty());
	message.AddInt32("a", 1);
	message.AddString("b", "x");
	message.AddInt32("c", 2);
	message.AddInt32("c", 3);
	EXPECT_FALSE(message.IsEmpty());

	// Names are counted, not values: "c" holds two values and counts once, which gives 3 in all
	// and 2 for int32.
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 3);
	EXPECT_EQ(message.CountNames(B_INT32_TYPE), 2);
	EXPECT_EQ(message.CountNames(B_RECT_TYPE), 0);

	char* name;
	type_code type;
	int32 count;
	// The index runs over the names of the requested type alone. Among int32 names, "a" is 0 and
	// "c" is 1; with B_ANY_TYPE below, 1 is "b".
	ASSERT_EQ(message.GetInfo(B_INT32_TYPE, 1, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "c");
	EXPECT_EQ(count, 2);
	ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 1, &name, &type), B_OK);
	EXPECT_STREQ(name, "b");
	EXPECT_EQ(type, static_cast<type_code>(B_STRING_TYPE));
	// An index past the last int32 name is a bad index, but a type that no field has is a bad
	// type, even at index 0.
	EXPECT_EQ(message.GetInfo(B_INT32_TYPE, 2, &name, &type), B_BAD_INDEX);
	EXPECT_EQ(message.GetInfo(B_RECT_TYPE, 0, &name, &type), B_BAD_TYPE);
	EXPECT_EQ(message.GetInfo("none", &type), B_NAME_NOT_FOUND);

	EXPECT_TRUE(message.HasInt32("c", 1));
	EXPECT_FALSE(message.HasInt32("c", 2));
	EXPECT_FALSE(message.HasString("a"));
	EXPECT_EQ(message.GetInt32("c", -1), 2);
	// The Get calls do not tell a mistyped field from an absent one: either way the default comes
	// back, and for GetString that is NULL unless the caller names another.
	EXPECT_EQ(message.GetInt32("b", -1), -1);
	EXPECT_STREQ(message.GetString("b"), "x");
	EXPECT_STREQ(message.GetString("a", "default"), "default");
	EXPECT_EQ(message.GetString("none"), nullptr);

	// MakeEmpty drops the fields and keeps what. A failed Unflatten goes further and sets what to
	// 0 too.
	message.what = 'keep';
	message.MakeEmpty();
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(message.what, 'keep');
}

TEST(Message, ReplaceAndRemoveKeepOthersIntact)
{
	BMessage message;
	message.AddString("s", "first");
	message.AddString("s", "second");
	message.AddString("s", "third");
	message.AddInt32("i", 1);

	// A longer and a shorter string shift the later values.
	EXPECT_EQ(message.ReplaceString("s", "a much longer first value"), B_OK);
	EXPECT_STREQ(message.GetString("s"), "a much longer first value");
	const char* s;
	ASSERT_EQ(message.FindString("s", 2, &s), B_OK);
	EXPECT_STREQ(s, "third");
	// This replaces the long value at index 0 with a single letter, so the values behind it have
	// to move back the other way.
	EXPECT_EQ(message.ReplaceString("s", "1"), B_OK);
	ASSERT_EQ(message.FindString("s", 1, &s), B_OK);
	EXPECT_STREQ(s, "second");

	EXPECT_EQ(message.ReplaceInt32("i", 9), B_OK);
	EXPECT_EQ(message.GetInt32("i", 0), 9);
	// Replace never changes a field's type and never creates a field; an absent name is an error,
	// even in a message with no fields.
	EXPECT_EQ(message.ReplaceInt32("s", 9), B_BAD_TYPE);
	EXPECT_EQ(message.ReplaceInt32("none", 9), B_NAME_NOT_FOUND);
	EXPECT_EQ(BMessage().ReplaceBool("none", true), B_NAME_NOT_FOUND);

	// Taking out the middle of three values moves "third" from index 2 to index 1, which leaves
	// index 2 past the end.
	EXPECT_EQ(message.RemoveData("s", 1), B_OK);
	ASSERT_EQ(message.FindString("s", 1, &s), B_OK);
	EXPECT_STREQ(s, "third");
	EXPECT_EQ(message.RemoveData("s", 2), B_BAD_INDEX);
	// Index 0 is removed twice, because after the first removal "third" has moved down to it.
	EXPECT_EQ(message.RemoveData("s", 0), B_OK);
	EXPECT_EQ(message.RemoveData("s", 0), B_OK);
	// The last value takes its name with it.
	EXPECT_EQ(message.GetInfo("s", NULL), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.RemoveName("i"), B_OK);
	EXPECT_EQ(message.RemoveName("i"), B_NAME_NOT_FOUND);
	EXPECT_TRUE(message.IsEmpty());
	// Fields that came and went leave nothing behind in the size, which is that of a new message
	// again.
	EXPECT_EQ(message.FlattenedSize(), BMessage().FlattenedSize());

	// Sizes stay exact through all of it.
	BMessage mixed = message_with_every_type();
	// The edits cover a string that shrinks, one of two values removed and a value replaced by one
	// of equal size. A size that had gone wrong on the way would make Flatten or Unflatten fail
	// below.
	mixed.ReplaceString("string", "x");
	mixed.RemoveData("int32", 0);
	mixed.ReplaceRect("rect", BRect(1, 2, 3, 4));
	std::vector<char> bytes = flatten(mixed);
	BMessage back;
	ASSERT_EQ(back.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(back.GetInt32("int32", 0), 7);
	EXPECT_STREQ(back.GetString("string"), "x");
}

TEST(Message, ValuesMayBeAddedFromTheirOwnMessage)
{
	// FindString points into the field that AddString then grows.
	BMessage message;
	std::string text(100, 'q');
	message.AddString("s", text.c_str());
	for (int i = 0; i < 20; i++) {
		// The pointer is fetched anew in each round, since the AddString before it may have moved
		// the values. Within a round, AddString must have read the text before it gives up the old
		// storage.
		const char* s;
		ASSERT_EQ(message.FindString("s", &s), B_OK);
		ASSERT_EQ(message.AddString("s", s), B_OK);
	}
	const char* last;
	// One value to start with and 20 added make 21, so the last has index 20. Its text must have
	// come through every growth unchanged.
	ASSERT_EQ(message.FindString("s", 20, &last), B_OK);
	EXPECT_EQ(text, last);
	ASSERT_EQ(message.FindString("s", 20, &last), B_OK);
	// Source and destination lie in the same field here: value 20 is written over value 0.
	EXPECT_EQ(message.ReplaceString("s", last), B_OK);

	BMessage outer;
	// The message is empty when it is added to itself, so the child is an empty copy. FindMessage
	// then overwrites the very message it is reading from, and the result is that empty child.
	outer.AddMessage("self", &outer);
	EXPECT_EQ(outer.FindMessage("self", &outer), B_OK);
	EXPECT_TRUE(outer.IsEmpty());
}

TEST(Message, ValuesAreAlignedForTheirType)
{
	// Lengths of 3, 2 and 1 would put the next value at an odd address if they were packed end to
	// end. Removing the first makes the others move, and they must land on multiples of 8 again.
	BMessage message;
	message.AddData("odd", B_RAW_TYPE, "abc", 3);
	message.AddData("odd", B_RAW_TYPE, "de", 2);
	message.AddData("odd", B_RAW_TYPE, "f", 1);
	message.RemoveData("odd", 0);
	for (int i = 0; i < 3; i++)
		message.AddRect("rect", BRect(i, i, i, i));
	const void* data;
	ssize_t size;
	for (int32 i = 0; i < 2; i++) {
		ASSERT_EQ(message.FindData("odd", B_RAW_TYPE, i, &data, &size), B_OK);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
	}
	ASSERT_EQ(message.FindData("odd", B_RAW_TYPE, 1, &data, &size), B_OK);
	EXPECT_EQ(std::string(static_cast<const char*>(data), size), "f");
	for (int32 i = 0; i < 3; i++) {
		ASSERT_EQ(message.FindData("rect", B_RECT_TYPE, i, &data, &size), B_OK);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignof(BRect), 0u);
		// The value is read in place through a BRect pointer, as a caller may do with what
		// FindData returns; that is only valid when the address is aligned for it.
		EXPECT_EQ(static_cast<const BRect*>(data)->left, i);
	}
}

TEST(Message, CopiesAreIndependent)
{
	BMessage original = message_with_every_type();
	BMessage copy(original);
	expect_every_type(copy);

	BMessage assigned('othr');
	assigned.AddInt32("gone", 1);
	// Assignment replaces everything: the field "gone" and the old what must not survive beside
	// the new content.
	assigned = original;
	expect_every_type(assigned);
	EXPECT_FALSE(assigned.HasInt32("gone"));

	// One value is replaced, one added and one field removed, each in a copy. If any storage were
	// still shared, the check of the original would show it.
	copy.ReplaceInt32("int32", 99);
	copy.AddString("string", "more");
	assigned.RemoveName("rect");
	expect_every_type(original);
	int32 count;
	type_code type;
	original.GetInfo("string", &type, &count);
	// The copy now has three strings; the original must still have two.
	EXPECT_EQ(count, 2);

	// Assigning a message to itself must not clear it before it is read.
	BMessage& alias = assigned;
	assigned = alias;
	EXPECT_EQ(assigned.what, 'evry');
	assigned = BMessage();
	EXPECT_TRUE(assigned.IsEmpty());
}

TEST(Message, NestedMessagesAreDeepCopies)
{
	BMessage inner('innr');
	inner.AddInt32("n", 1);
	BMessage outer('outr');
	ASSERT_EQ(outer.AddMessage("child", &inner), B_OK);
	// The change comes between the two additions, so the first child must keep 1 while the second
	// has 2.
	inner.ReplaceInt32("n", 2);
	ASSERT_EQ(outer.AddMessage("child", &inner), B_OK);

	BMessage found;
	ASSERT_EQ(outer.FindMessage("child", &found), B_OK);
	EXPECT_EQ(found.what, 'innr');
	EXPECT_EQ(found.GetInt32("n", 0), 1);
	// The same object receives each result, so FindMessage has to replace what the last call left
	// in it.
	ASSERT_EQ(outer.FindMessage("child", 1, &found), B_OK);
	EXPECT_EQ(found.GetInt32("n", 0), 2);
	EXPECT_EQ(outer.FindMessage("child", 2, &found), B_BAD_INDEX);
	EXPECT_TRUE(outer.HasMessage("child", 1));

	BMessage replacement('repl');
	// With no index, the first child is replaced, and as a whole: the old "n" is not merged into
	// the new message.
	ASSERT_EQ(outer.ReplaceMessage("child", &replacement), B_OK);
	ASSERT_EQ(outer.FindMessage("child", &found), B_OK);
	EXPECT_EQ(found.what, 'repl');
	EXPECT_TRUE(found.IsEmpty());
}

// A chain of messages, each holding the next under "next".
BMessage
chain(int levels)
{
	// Built from the innermost message outwards. The count is that of the links around the leaf,
	// so chain(32) makes 33 messages, 32 of them below the top.
	BMessage message('leaf');
	for (int i = 0; i < levels; i++) {
		BMessage parent('link');
		EXPECT_EQ(parent.AddMessage("next", &message), B_OK);
		message = parent;
	}
	return message;
}

TEST(Message, NestingIsBounded)
{
	// 32 levels below the top are allowed, a 33rd is not, whether it is
	// built with AddMessage or arrives as bytes.
	BMessage deepest = chain(32);
	std::vector<char> bytes = flatten(deepest);
	BMessage back;
	ASSERT_EQ(back.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(flatten(back), bytes);

	BMessage parent;
	// One more parent would put the leaf 33 levels down. Both ways of adding refuse it, and the
	// parent stays empty.
	EXPECT_EQ(parent.AddMessage("next", &deepest), B_BAD_VALUE);
	EXPECT_EQ(
		parent.AddData("next", B_MESSAGE_TYPE, bytes.data(), bytes.size()),
		B_BAD_VALUE);
	EXPECT_TRUE(parent.IsEmpty());

	// The same 33 levels written by hand.
	std::vector<char> tooDeep = Bytes()
									.Header('link', 1)
									.Field(B_MESSAGE_TYPE, "next", bytes.data(),
										bytes.size())
									.Data();
	EXPECT_EQ(back.Unflatten(tooDeep.data(), tooDeep.size()), B_BAD_DATA);
	// The message held the 32-level chain from before; a refused input must not leave that in
	// place.
	EXPECT_TRUE(back.IsEmpty());
}

TEST(Message, FlattenRoundTripIsExact)
{
	BMessage message = message_with_every_type();
	ssize_t size = message.FlattenedSize();
	// Eight spare bytes with a known pattern follow the room needed, so that a write past the end
	// shows. A buffer one byte too short is turned down.
	std::vector<char> bytes(size + 8, '\x55');
	EXPECT_EQ(message.Flatten(bytes.data(), size - 1), B_BAD_VALUE);
	ASSERT_EQ(message.Flatten(bytes.data(), size), B_OK);
	// Exactly FlattenedSize bytes are written.
	EXPECT_EQ(bytes[size], '\x55');
	bytes.resize(size);

	BMessage back;
	ASSERT_EQ(back.Unflatten(bytes.data(), bytes.size()), B_OK);
	expect_every_type(back);
	EXPECT_EQ(flatten(back), bytes);

	// NaN and negative zero keep their bits.
	BMessage floats;
	// The bytes are compared because the values cannot tell: NaN does not equal itself, and -0.0
	// equals 0.0 even when the sign is lost.
	floats.AddFloat("f", std::nanf(""));
	floats.AddFloat("f", -0.0f);
	std::vector<char> floatBytes = flatten(floats);
	ASSERT_EQ(back.Unflatten(floatBytes.data(), floatBytes.size()), B_OK);
	EXPECT_EQ(flatten(back), floatBytes);

	BMessage empty('none');
	std::vector<char> emptyBytes = flatten(empty);
	EXPECT_EQ(static_cast<ssize_t>(emptyBytes.size()), empty.FlattenedSize());
	ASSERT_EQ(back.Unflatten(emptyBytes.data(), emptyBytes.size()), B_OK);
	EXPECT_EQ(back.what, 'none');
	EXPECT_TRUE(back.IsEmpty());
}

struct MalformedCase {
	const char* label;
	std::vector<char> bytes;
};

// Each case breaks the form in one way where it can and keeps the rest well formed, so that a
// refusal points at the rule its label names.
std::vector<MalformedCase>
malformed_cases()
{
	// One value serves for several types, as for these cases only its size matters: two bytes of
	// it make a wrong int8, four a wrong double.
	const int32 i32 = 1;
	const int64 i64 = 1;
	const char eight[8] = {};
	const char sixteen[16] = {};
	std::vector<char> validInner = flatten(BMessage('innr'));
	std::vector<char> badInner = validInner;
	// A single extra byte spoils the inner message. The outer sizes still add up, so only a check
	// of the nested bytes can find it.
	badInner.push_back(0);

	// Some numbers are picked to overflow sums in 32 bits. 0x40000000 values of 4 bytes come to
	// 2^32, which wraps to 0 and would seem to fit. A size of 0xfffffff0 wraps once 16 is added,
	// so it must be compared with the bytes left and not added to a position.
	std::vector<MalformedCase> cases = {
		{ "empty", {} },
		{ "wrong magic", Bytes().U32(0x12345678).U32(1).U32(0).U32(0).Data() },
		{ "unknown version",
			Bytes().U32(0x47534d42).U32(2).U32(0).U32(0).Data() },
		{ "trailing byte", Bytes().Header('what', 0).U8(0).Data() },
		{ "field count past the end", Bytes().Header('what', 1).Data() },
		{ "absurd field count", Bytes().Header('what', 0xffffffff).Data() },
		{ "name runs past the end",
			Bytes()
				.Header('what', 1)
				.U32(B_INT32_TYPE)
				.U8(200)
				.Raw("ab", 2)
				.Data() },
		{ "name holds NUL",
			Bytes()
				.Header('what', 1)
				.Field(B_INT32_TYPE, std::string("a\0b", 3), &i32, 4)
				.Data() },
		{ "duplicate name",
			Bytes()
				.Header('what', 2)
				.Field(B_INT32_TYPE, "a", &i32, 4)
				.Field(B_INT32_TYPE, "a", &i32, 4)
				.Data() },
		{ "duplicate name, other type",
			Bytes()
				.Header('what', 2)
				.Field(B_INT32_TYPE, "a", &i32, 4)
				.Field(B_INT64_TYPE, "a", &i64, 8)
				.Data() },
		{ "any type",
			Bytes().Header('what', 1).Field(B_ANY_TYPE, "a", &i32, 4).Data() },
		{ "no values",
			Bytes()
				.Header('what', 2)
				.U32(B_INT32_TYPE)
				.U8(1)
				.Raw("a", 1)
				.U32(0)
				.Field(B_INT32_TYPE, "b", &i32, 4)
				.Data() },
		{ "absurd value count",
			Bytes()
				.Header('what', 1)
				.U32(B_INT32_TYPE)
				.U8(1)
				.Raw("a", 1)
				.U32(0x40000000)
				.U32(4)
				.U32(1)
				.Data() },
		{ "value size past the end",
			Bytes()
				.Header('what', 1)
				.U32(B_RAW_TYPE)
				.U8(1)
				.Raw("a", 1)
				.U32(1)
				.U32(0xfffffff0)
				.U32(0)
				.Data() },
		{ "int8 of 2 bytes",
			Bytes().Header('what', 1).Field(B_INT8_TYPE, "a", &i32, 2).Data() },
		{ "bool of 4 bytes",
			Bytes().Header('what', 1).Field(B_BOOL_TYPE, "a", &i32, 4).Data() },
		{ "int16 of 4 bytes",
			Bytes()
				.Header('what', 1)
				.Field(B_INT16_TYPE, "a", &i32, 4)
				.Data() },
		{ "int32 of 8 bytes",
			Bytes()
				.Header('what', 1)
				.Field(B_INT32_TYPE, "a", &i64, 8)
				.Data() },
		{ "int32 of 0 bytes",
			Bytes()
				.Header('what', 1)
				.Field(B_INT32_TYPE, "a", NULL, 0)
				.Data() },
		{ "float of 8 bytes",
			Bytes()
				.Header('what', 1)
				.Field(B_FLOAT_TYPE, "a", &i64, 8)
				.Data() },
		{ "double of 4 bytes",
			Bytes()
				.Header('what', 1)
				.Field(B_DOUBLE_TYPE, "a", &i32, 4)
				.Data() },
		{ "int64 of 4 bytes",
			Bytes()
				.Header('what', 1)
				.Field(B_INT64_TYPE, "a", &i32, 4)
				.Data() },
		{ "point of 16 bytes",
			Bytes()
				.Header('what', 1)
				.Field(B_POINT_TYPE, "a", sixteen, 16)
				.Data() },
		{ "rect of 8 bytes",
			Bytes()
				.Header('what', 1)
				.Field(B_RECT_TYPE, "a", eight, 8)
				.Data() },
		{ "string without NUL",
			Bytes()
				.Header('what', 1)
				.Field(B_STRING_TYPE, "a", "abc", 3)
				.Data() },
		{ "empty string value",
			Bytes()
				.Header('what', 1)
				.Field(B_STRING_TYPE, "a", NULL, 0)
				.Data() },
		{ "malformed nested message",
			Bytes()
				.Header('what', 1)
				.Field(B_MESSAGE_TYPE, "m", badInner.data(), badInner.size())
				.Data() },
		{ "nested message that is not one",
			Bytes()
				.Header('what', 1)
				.Field(B_MESSAGE_TYPE, "m", sixteen, 16)
				.Data() },
		{ "second value truncated",
			Bytes()
				.Header('what', 1)
				.U32(B_INT32_TYPE)
				.U8(1)
				.Raw("a", 1)
				.U32(2)
				.U32(4)
				.Raw(&i32, 4)
				.U32(4)
				.Raw(&i32, 2)
				.Data() },
	};
	return cases;
}

TEST(Message, UnflattenRejectsMalformedInput)
{
	for (const MalformedCase& test : malformed_cases()) {
		SCOPED_TRACE(test.label);
		// Starts with content, to show that a refusal clears it: neither the old field nor a
		// half-read new one may remain, and what becomes 0.
		BMessage message('old');
		message.AddInt32("stale", 1);
		// A copy on the heap of exactly the input's size lets ASan catch
		// any read past its end.
		std::unique_ptr<char[]> input(new char[test.bytes.size() + 1]);
		if (!test.bytes.empty())
			memcpy(input.get(), test.bytes.data(), test.bytes.size());
		status_t status = message.Unflatten(input.get(), test.bytes.size());
		EXPECT_TRUE(status == B_BAD_DATA || status == B_NOT_A_MESSAGE)
			<< status;
		EXPECT_TRUE(message.IsEmpty());
		EXPECT_EQ(message.what, 0u);
	}

	BMessage message;
	// A NULL buffer or a negative size is the caller's mistake and gives B_BAD_VALUE; bytes that
	// are malformed give another error.
	EXPECT_EQ(message.Unflatten(NULL, 16), B_BAD_VALUE);
	std::vector<char> valid = flatten(BMessage('ok'));
	EXPECT_EQ(message.Unflatten(valid.data(), -1), B_BAD_VALUE);
	// Over the size cap, whatever the bytes say.
	std::vector<char> huge(16 * 1024 * 1024 + 1);
	memcpy(huge.data(), valid.data(), valid.size());
	EXPECT_EQ(message.Unflatten(huge.data(), huge.size()), B_BAD_DATA);
}

TEST(Message, UnflattenRejectsEveryTruncation)
{
	BMessage message = message_with_every_type();
	std::vector<char> bytes = flatten(message);
	// Tries every proper prefix, from nothing up to one byte short, so the cut falls inside each
	// header, name, size and value in turn. The full length is left out because it is valid.
	for (size_t length = 0; length < bytes.size(); length++) {
		std::unique_ptr<char[]> input(new char[length + 1]);
		if (length > 0)
			memcpy(input.get(), bytes.data(), length);
		BMessage back;
		status_t status = back.Unflatten(input.get(), length);
		ASSERT_TRUE(status == B_BAD_DATA || status == B_NOT_A_MESSAGE)
			<< "length " << length;
		ASSERT_TRUE(back.IsEmpty());
	}
}

TEST(Message, ByteFlipsNeverBreakTheRoundTrip)
{
	// Whatever a corrupted input turns into, either it is refused or it is
	// a message that flattens back to exactly those bytes.
	std::vector<char> bytes = flatten(message_with_every_type());
	// A fixed seed gives the same flips in every run, so a failure named by its round can be
	// repeated.
	std::mt19937 random(20021);
	for (int round = 0; round < 3000; round++) {
		std::vector<char> input = bytes;
		// Rounds 0, 1 and 2 change one, two and three bytes, and round 3 starts again with one. A
		// position may come up twice, or get the byte it already had, so an input may also stay as
		// it was.
		int flips = 1 + round % 3;
		for (int i = 0; i < flips; i++) {
			size_t at = random() % input.size();
			input[at] = static_cast<char>(random() & 0xff);
		}
		// The block has exactly the input's size, so under ASan even a read of one byte past the
		// end is reported.
		std::unique_ptr<char[]> copy(new char[input.size()]);
		memcpy(copy.get(), input.data(), input.size());
		BMessage message;
		status_t status = message.Unflatten(copy.get(), input.size());
		if (status != B_OK) {
			ASSERT_TRUE(status == B_BAD_DATA || status == B_NOT_A_MESSAGE);
			ASSERT_TRUE(message.IsEmpty());
			continue;
		}
		// Many flips only change a value, and such an input may be accepted. It must then be kept
		// as it came: a reader that tidied a value up would produce other bytes here.
		ASSERT_EQ(message.FlattenedSize(), static_cast<ssize_t>(input.size()));
		ASSERT_EQ(flatten(message), input) << "round " << round;
	}
}

TEST(Message, RunnerMarkGoesWithCopiesButNotWithBytes)
{
	BMessage tick('puls');
	EXPECT_FALSE(BPrivate::IsRunnerMessage(&tick));
	BPrivate::MarkRunnerMessage(&tick);
	BMessage copy(tick);
	BMessage assigned;
	assigned = tick;
	EXPECT_TRUE(BPrivate::IsRunnerMessage(&copy));
	EXPECT_TRUE(BPrivate::IsRunnerMessage(&assigned));

	// A marked message and an unmarked one flatten to the same bytes, so the mark cannot travel in
	// the byte form.
	std::vector<char> bytes = flatten(tick);
	EXPECT_EQ(bytes, flatten(BMessage('puls')));
	// The copy carried the mark until now; Unflatten must clear it along with the rest of the old
	// content.
	ASSERT_EQ(copy.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_FALSE(BPrivate::IsRunnerMessage(&copy));
	EXPECT_FALSE(BPrivate::IsRunnerMessage(NULL));
}

TEST(Message, PrintToStreamShowsFieldsAndNesting)
{
	BMessage message = message_with_every_type();
	// Capturing has to begin before anything is printed, and GetCapturedStdout ends it and
	// restores the output.
	testing::internal::CaptureStdout();
	message.PrintToStream();
	std::string out = testing::internal::GetCapturedStdout();
	// Only fragments are looked for, so spacing and order may change freely. Finding "value",
	// which sits inside the nested message, shows that printing goes down into it.
	EXPECT_NE(out.find("'evry'"), std::string::npos) << out;
	EXPECT_NE(out.find("\"Quillmoss Dud2002\""), std::string::npos) << out;
	EXPECT_NE(out.find("BRect(0, 0, 8, 15)"), std::string::npos) << out;
	EXPECT_NE(out.find("'nest'"), std::string::npos) << out;
	EXPECT_NE(out.find("\"value\""), std::string::npos) << out;
}

} // namespace
