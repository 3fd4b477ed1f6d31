// The resource compiler, the reader in the platform, the deliverables'
// resources, the system colour map behind the icons, and the launch policy
// that the resources drive.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <AppDefs.h>
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>

#include "LaunchPolicy.h"
#include "ProcessRunner.h"
#include "ResourceFile.h"

using BPrivate::ResourceEntry;
using BPrivate::ResourceFile;

namespace fs = std::filesystem;

namespace {

// The two paths below are built from this one, and initialisation within a file runs in order of
// declaration, so it has to stay above them.
const std::string kBinDir = BUILD_BIN_DIR;
const std::string kCompiler = kBinDir + "/../tools/rc/rc";
const std::string kHelper = kBinDir + "/../tests/single_launch_app";

typedef std::vector<uint8> Bytes;


// A file that cannot be opened gives an empty vector, not an error, because the stream iterator is
// then at its end from the start. Callers check the exit code of the program that wrote the file
// first.
Bytes
ReadBytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes((std::istreambuf_iterator<char>(in)),
		std::istreambuf_iterator<char>());
}


// The stream is a temporary, so the file is flushed and closed by the end of the statement and a
// program started next sees all of it. The string's length decides what is written, so zero bytes
// inside it are kept.
void
WriteText(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}


// Lowest byte first whatever the host's order: 16 becomes 10 00 00 00, and -2 cast to uint32
// becomes fe ff ff ff.
Bytes
LE32(uint32 value)
{
	return { uint8(value), uint8(value >> 8), uint8(value >> 16),
		uint8(value >> 24) };
}


Bytes
Concat(std::initializer_list<Bytes> parts)
{
	Bytes result;
	for (const Bytes& part : parts)
		result.insert(result.end(), part.begin(), part.end());
	return result;
}


// With terminated set, a zero byte follows the text, as in the string resources: "hi" gives three
// bytes. Without it the bytes are raw, as needed for overwriting a magic number.
Bytes
Text(const std::string& text, bool terminated)
{
	Bytes result(text.begin(), text.end());
	if (terminated)
		result.push_back(0);
	return result;
}


// A version record as the tables give it: five numbers, then the short and
// long descriptions in 64 and 256 bytes.
Bytes
VersionRecord(uint32 major, uint32 middle, uint32 minor, uint32 variety,
	uint32 internal, const std::string& shortInfo = "",
	const std::string& longInfo = "")
{
	// Five numbers of 4 bytes make 20, and with the 64 and 256 bytes of text a record is 340 bytes
	// long.
	Bytes record = Concat({ LE32(major), LE32(middle), LE32(minor),
		LE32(variety), LE32(internal) });
	// Zero filled first, so a shorter description is padded to its full width. The copies below do
	// not check the length: a short description may have at most 64 bytes and a long one at most
	// 256.
	Bytes shortBytes(64, 0), longBytes(256, 0);
	std::copy(shortInfo.begin(), shortInfo.end(), shortBytes.begin());
	std::copy(longInfo.begin(), longInfo.end(), longBytes.begin());
	return Concat({ record, shortBytes, longBytes });
}


// Two records one after the other, 1.0.0 final and then one that is all zeros.
const Bytes kDeliverableVersion = Concat(
	{ VersionRecord(1, 0, 0, B_APPV_FINAL, 0), VersionRecord(0, 0, 0, 0, 0) });


// One row of an expected resource table. Empty data means that the content is not compared, so a
// caller that leaves it out has to check the entry in another way.
struct Expected {
	const char* name;
	type_code type;
	int32 id;
	Bytes data;
};


// Compares count, order, name, type and id, and the data where the row gives it. It returns void
// because the ASSERT macros need that; a failed one leaves only this function, and the calling
// test goes on.
void
ExpectResources(const ResourceFile& file, const std::vector<Expected>& table)
{
	ASSERT_EQ(file.CountResources(), int32(table.size()));
	for (size_t i = 0; i < table.size(); i++) {
		const ResourceEntry* entry = file.ResourceAt(int32(i));
		ASSERT_NE(entry, nullptr);
		EXPECT_EQ(entry->name, table[i].name) << i;
		EXPECT_EQ(entry->type, table[i].type) << table[i].name;
		EXPECT_EQ(entry->id, table[i].id) << table[i].name;
		if (!table[i].data.empty()) {
			EXPECT_EQ(entry->data, table[i].data) << table[i].name;
		}
	}
}


// The framework makes a new fixture for each test, so each has its own temporary directory and the
// fixed file names used here do not clash between tests.
class ResourcesTest : public testing::Test {
protected:
	// Compiles text with rc; with target set, stores it in that file.
	test::Result Compile(const std::string& text, const std::string& output,
		const std::string& target = std::string())
	{
		// Each call overwrites the same definition file. It lies in the temporary directory, next
		// to files such as payload.bin that a definition names without a path.
		std::string definition = fTemp.Path() + "/test.rdef";
		WriteText(definition, text);
		std::vector<std::string> argv = { kCompiler };
		// The two modes exclude each other: when target is given, output is ignored, and callers
		// pass an empty string for it.
		if (target.empty())
			argv.insert(argv.end(), { "-o", output });
		else
			argv.insert(argv.end(), { "--embed", target });
		argv.push_back(definition);
		return test::Run(argv, test::Environment());
	}

	// A copy of a small built program, to store resources in.
	std::string CopyOfProgram(const char* name)
	{
		// Storing resources changes the program file, so tests work on a copy and leave the built
		// helper as it is for the others. Copying again under the same name starts afresh from the
		// helper.
		std::string copy = fTemp.Path() + "/" + name;
		fs::copy_file(kHelper, copy, fs::copy_options::overwrite_existing);
		return copy;
	}

	test::TempDir fTemp;
};


TEST_F(ResourcesTest, EveryKindOfDataReadsBackFromABuiltFile)
{
	// The length is given because the bytes include a zero, which would otherwise end the string
	// after one byte.
	WriteText(fTemp.Path() + "/payload.bin", std::string("\x01\x00\xff", 3));
	const char* definition = R"(
		# one of each kind
		resource "text" 'CSTR' 7
			string "a\tb\x41\0c"
		end
		resource "numbers" 'LONG' -3
			int32 -2 uint32 0xfffffffe int32 0x10
		end
		resource "" 0x41424344 0    # no name, a numeric type
			hex "00 0A ff 7f"
			file "payload.bin"
		end
		resource "version" 'APPV' 1
			version 2 3 4 beta 9 "short" "long\ndescription"
			version 0 0 0 0 0 "" ""
		end
		palette '.' 255 'x' 0
		resource "icon" 'ICON' 101
			palette 'y' 17
			icon 3 2
				"x.y"
				"yx."
		end
	)";
	std::string target = CopyOfProgram("carrier");
	test::Result result = Compile(definition, "", target);
	ASSERT_EQ(result.exitCode, 0) << result.err;

	ResourceFile file;
	ASSERT_EQ(file.SetTo(target.c_str()), B_OK);
	// The string keeps its inner zero and gains one at the end, 7 bytes in all. The hex item's 4
	// bytes and the file's 3 are joined in one resource. In the icon 'x' is 0, '.' is 255 and 'y'
	// is 17, so row "x.y" reads 0, 255, 17 and row "yx." reads 17, 0, 255.
	ExpectResources(file,
		{
			{ "text", 'CSTR', 7, Text(std::string("a\tbA\0c", 6), true) },
			{ "numbers", 'LONG', -3,
				Concat({ LE32(uint32(-2)), LE32(0xfffffffe), LE32(16) }) },
			{ "", 'ABCD', 0,
				Bytes{ 0x00, 0x0a, 0xff, 0x7f, 0x01, 0x00, 0xff } },
			{ "version", 'APPV', 1,
				Concat({ VersionRecord(2, 3, 4, B_APPV_BETA, 9, "short",
							 "long\ndescription"),
					VersionRecord(0, 0, 0, 0, 0) }) },
			{ "icon", 'ICON', 101, Bytes{ 0, 255, 17, 17, 0, 255 } },
		});
	// Pointers are compared, not contents: the lookups return the reader's own entries. Type and
	// id, or type and name, must both match, so "icon" is not found under 'MICN'.
	EXPECT_EQ(file.Find('LONG', -3), file.ResourceAt(1));
	EXPECT_EQ(file.Find('ICON', "icon"), file.ResourceAt(4));
	EXPECT_EQ(file.FindByName("version"), file.ResourceAt(3));
	EXPECT_EQ(file.Find('ICON', 102), nullptr);
	EXPECT_EQ(file.Find('MICN', "icon"), nullptr);

	// The program still runs, and storing again replaces what was there.
	test::Result again = Compile("resource \"only\" 'LONG' 1 int32 5 end", "",
		target);
	ASSERT_EQ(again.exitCode, 0) << again.err;
	ASSERT_EQ(file.SetTo(target.c_str()), B_OK);
	ExpectResources(file, { { "only", 'LONG', 1, LE32(5) } });
	test::Result run = test::Run({ target }, test::Environment());
	// Without arguments the helper ends with code 2. Getting that code shows that the file still
	// loads and reaches its own code after two rounds of storing.
	EXPECT_EQ(run.exitCode, 2) << "the copy no longer starts: " << run.err;
}


TEST_F(ResourcesTest, CompilerRejectsFaultyDefinitions)
{
	// Where a message begins with a number, it is the line of the definition, so int64 on the
	// second line gives ":2:". Two resources clash by type and id even under different names.
	// 2147483648 is one more than an int32 holds, and the 64 digits of the short description would
	// fill its field and leave no room for a closing zero.
	struct Case {
		const char* text;
		const char* message;
	} cases[] = {
		{ "resource \"a\" 'LONG' 1\n  int64 5\nend", ":2: unknown item" },
		{ "resource \"a\" 'LONG' 1 int32 1 end\n"
		  "resource \"b\" 'LONG' 1 int32 2 end",
			":2: a resource of this" },
		{ "resource \"a\" 'LON' 1 end", "four characters" },
		{ "resource \"a\" 'LONG' 1 int32 2147483648 end", "out of range" },
		{ "resource \"a\" 'LONG' 1 string \"open\nend", ":1: unterminated" },
		{ "resource \"a\" 'LONG' 1 hex \"abc\" end", "odd number" },
		{ "resource \"a\" 'LONG' 1 file \"missing.bin\" end", "cannot read" },
		{ "palette 'x' 1\nresource \"a\" 'ICON' 1 icon 2 1 \"xxx\" end",
			":2: icon row 1 has 3 pixels" },
		{ "palette 'x' 1\nresource \"a\" 'ICON' 1 icon 2 1 \"xz\" end",
			"'z' is not in the palette" },
		{ "resource \"a\" 'APPV' 1 version 1 0 0 final 0 "
		  "\"0123456789012345678901234567890123456789012345678901234567890"
		  "123\" \"\" end",
			"short description too long" },
		{ "resource \"a\" 'LONG' 1 int32 1", "expected a data item or 'end'" },
	};
	for (const Case& test : cases) {
		test::Result result = Compile(test.text, fTemp.Path() + "/out.rsrc");
		EXPECT_EQ(result.exitCode, 1) << test.text;
		EXPECT_NE(result.err.find(test.message), std::string::npos)
			<< test.text << "\n  said: " << result.err;
		// A rejected definition must leave no output behind. All cases share this file name, so a
		// leftover would also show up in the cases after it.
		EXPECT_FALSE(fs::exists(fTemp.Path() + "/out.rsrc")) << test.text;
	}
}


TEST_F(ResourcesTest, ReaderRejectsDamagedBlobs)
{
	std::string output = fTemp.Path() + "/good.rsrc";
	test::Result result = Compile("resource \"name\" 'LONG' 1 int32 7 end\n"
								  "resource \"two\" 'CSTR' 2 string \"hi\" end",
		output);
	ASSERT_EQ(result.exitCode, 0) << result.err;
	const Bytes good = ReadBytes(output);
	ResourceFile file;
	ASSERT_EQ(file.SetToBlob(good.data(), good.size()), B_OK);
	ASSERT_EQ(file.CountResources(), 2);

	// Cuts the blob at each length from zero to one byte short; none of these may pass as a
	// smaller valid blob. The first round also shows that a failed load drops the two resources
	// read before.
	for (size_t length = 0; length < good.size(); length++) {
		EXPECT_EQ(file.SetToBlob(good.data(), length), B_BAD_DATA) << length;
		EXPECT_EQ(file.CountResources(), 0);
	}

	// Offsets into the first entry: type 12, id 16, name length 20, data
	// size 24.
	auto patched = [&](size_t offset, Bytes bytes) {
		// Works on a copy, so each case has a single kind of damage. The new bytes must fit inside
		// the blob, as the copy does not check.
		Bytes copy = good;
		std::copy(bytes.begin(), bytes.end(), copy.begin() + offset);
		return copy;
	};
	// The header takes 12 bytes and the first entry's four fields 16, so its name starts at 28.
	// "name" and one int32 take 8 more, which puts the second entry at 36; writing 'LONG' and 1
	// there repeats the first entry's type and id. The sizes near the top of 32 bits would wrap
	// round if the reader added them to an offset in 32-bit arithmetic.
	struct Case {
		const char* what;
		Bytes blob;
	} cases[] = {
		{ "trailing byte", Concat({ good, Bytes{ 0 } }) },
		{ "magic", patched(0, Text("QRSD", false)) },
		{ "format version", patched(4, LE32(2)) },
		{ "count too high", patched(8, LE32(3)) },
		{ "huge count", patched(8, LE32(0xffffffff)) },
		{ "name past the end", patched(20, LE32(200)) },
		{ "name over the limit", patched(20, LE32(256)) },
		{ "huge data", patched(24, LE32(0xfffffffc)) },
		{ "zero in a name", patched(28, Bytes{ 'n', 0 }) },
		{ "same type and id twice",
			patched(36, Concat({ LE32('LONG'), LE32(1) })) },
	};
	for (const Case& test : cases) {
		EXPECT_EQ(file.SetToBlob(test.blob.data(), test.blob.size()),
			B_BAD_DATA)
			<< test.what;
	}
	EXPECT_EQ(file.SetToBlob(nullptr, 0), B_BAD_DATA);
}


// Finds the section header of the resource section in an ELF64 image, for
// damaging it on purpose.
size_t
ResourceSectionHeaderOffset(const Bytes& image)
{
	// The structures are copied out because nothing guarantees their alignment inside a byte
	// vector. The image must be a complete ELF64 file, since no offset is checked here.
	Elf64_Ehdr header;
	memcpy(&header, image.data(), sizeof(header));
	Elf64_Shdr names;
	// The section names live in a section of their own, whose index is e_shstrndx. Its header is
	// needed first, as each sh_name is only an offset into that section's data.
	memcpy(&names,
		image.data() + header.e_shoff + header.e_shstrndx * header.e_shentsize,
		sizeof(names));
	for (size_t i = 0; i < header.e_shnum; i++) {
		size_t offset = header.e_shoff + i * header.e_shentsize;
		Elf64_Shdr section;
		memcpy(&section, image.data() + offset, sizeof(section));
		if (strcmp(reinterpret_cast<const char*>(image.data()) + names.sh_offset
					+ section.sh_name,
				".rsrc")
			== 0)
			return offset;
	}
	// Zero can stand for "not found" because the ELF header is at offset 0, so no section header
	// can start there.
	return 0;
}


TEST_F(ResourcesTest, ReaderRejectsDamagedFiles)
{
	std::string target = CopyOfProgram("carrier");
	ResourceFile file;
	// A program built without resources has none, and that is no error.
	ASSERT_EQ(file.SetTo(target.c_str()), B_OK);
	EXPECT_EQ(file.CountResources(), 0);

	test::Result result = Compile("resource \"n\" 'LONG' 1 int32 7 end", "",
		target);
	ASSERT_EQ(result.exitCode, 0) << result.err;
	const Bytes good = ReadBytes(target);
	ASSERT_EQ(file.SetToImage(good.data(), good.size()), B_OK);
	ASSERT_EQ(file.CountResources(), 1);

	// Taken from the intact image. The patches below keep its layout, so this offset holds for
	// each of them.
	size_t section = ResourceSectionHeaderOffset(good);
	ASSERT_NE(section, 0u);
	Elf64_Ehdr header;
	memcpy(&header, good.data(), sizeof(header));

	auto patched = [&](size_t offset, const void* value, size_t size) {
		Bytes copy = good;
		memcpy(copy.data() + offset, value, size);
		return copy;
	};
	// This is 2^64 - 8, so adding any size of 8 or more wraps to a small number. A bounds check
	// written as offset + size <= length would then let it through.
	const uint64 huge = ~uint64(0) - 7;
	// As a table offset this leaves no byte for the table. As a section size it reaches past the
	// end, because the section does not start at offset 0.
	const uint64 pastEnd = good.size();
	// A section header of ELF64 is 64 bytes long, so entries of 16 could not hold one.
	const uint16 smallEntry = 16;
	// Section indexes run from 0 to e_shnum - 1, so this is the first one out of range.
	const uint16 namesOutOfRange = header.e_shnum;
	const uint32 nameOutOfRange = 0x7fffffff;
	// Two kinds of failure are kept apart. Input that is not a 64-bit little-endian ELF image is
	// B_BAD_TYPE; an image that is one but whose tables or sections do not fit is B_BAD_DATA.
	struct Case {
		const char* what;
		Bytes image;
		status_t status;
	} cases[] = {
		{ "empty", Bytes(), B_BAD_TYPE },
		{ "not ELF", Text("#!/bin/sh\necho hello\n", false), B_BAD_TYPE },
		{ "32-bit class", patched(EI_CLASS, "\x01", 1), B_BAD_TYPE },
		{ "big-endian", patched(EI_DATA, "\x02", 1), B_BAD_TYPE },
		{ "header only", Bytes(good.begin(), good.begin() + 64), B_BAD_DATA },
		{ "section table cut", Bytes(good.begin(), good.end() - 1),
			B_BAD_DATA },
		{ "table past the end",
			patched(offsetof(Elf64_Ehdr, e_shoff), &pastEnd, 8), B_BAD_DATA },
		{ "table at a huge offset",
			patched(offsetof(Elf64_Ehdr, e_shoff), &huge, 8), B_BAD_DATA },
		{ "short table entries",
			patched(offsetof(Elf64_Ehdr, e_shentsize), &smallEntry, 2),
			B_BAD_DATA },
		{ "name table index",
			patched(offsetof(Elf64_Ehdr, e_shstrndx), &namesOutOfRange, 2),
			B_BAD_DATA },
		{ "section name offset",
			patched(section + offsetof(Elf64_Shdr, sh_name), &nameOutOfRange,
				4),
			B_BAD_DATA },
		{ "section offset",
			patched(section + offsetof(Elf64_Shdr, sh_offset), &huge, 8),
			B_BAD_DATA },
		{ "section size",
			patched(section + offsetof(Elf64_Shdr, sh_size), &pastEnd, 8),
			B_BAD_DATA },
	};
	for (const Case& test : cases) {
		EXPECT_EQ(file.SetToImage(test.image.data(), test.image.size()),
			test.status)
			<< test.what;
		// Whatever the reason for the failure, the reader must end up empty and keep nothing from
		// an earlier load.
		EXPECT_EQ(file.CountResources(), 0) << test.what;
	}

	// A path that does not exist has its own error, while a directory exists but is of the wrong
	// type.
	EXPECT_EQ(file.SetTo((fTemp.Path() + "/missing").c_str()),
		B_ENTRY_NOT_FOUND);
	EXPECT_EQ(file.SetTo(fTemp.Path().c_str()), B_BAD_TYPE);
}


TEST(DeliverableResourcesTest, AddOnCarriesExactlyItsTwoResources)
{
	std::string path = kBinDir + "/QMView";
	// The deliverable may be absent from a build, and then the test is skipped instead of failing.
	if (!fs::exists(path))
		GTEST_SKIP() << path << " is not built";
	ResourceFile file;
	ASSERT_EQ(file.SetTo(path.c_str()), B_OK);
	ExpectResources(file,
		{
			{ "BEOS:TYPE", 'MIMS', 2,
				Text("application/x-vnd.Be-elfexecutable", true) },
			{ "BEOS:APP_VERSION", 'APPV', 1, kDeliverableVersion },
		});
	// Two records of 340 bytes. This guards the expected value itself, which the comparison above
	// relies on.
	EXPECT_EQ(kDeliverableVersion.size(), 680u);
}


TEST(DeliverableResourcesTest, InstallerCarriesItsSixResourcesInOrder)
{
	std::string path = kBinDir + "/QMApp";
	if (!fs::exists(path))
		GTEST_SKIP() << path << " is not built";
	ResourceFile file;
	ASSERT_EQ(file.SetTo(path.c_str()), B_OK);
	ExpectResources(file,
		{
			{ "BEOS:TYPE", 'MIMS', 2,
				Text("application/x-vnd.Be-elfexecutable", true) },
			{ "BEOS:APP_SIG", 'MIMS', 1,
				Text("application/x-vnd.QuillmossDud2002", true) },
			{ "BEOS:APP_VERSION", 'APPV', 1, kDeliverableVersion },
			{ "BEOS:L:STD_ICON", 'ICON', 101, {} },
			{ "BEOS:M:STD_ICON", 'MICN', 101, {} },
			{ "BEOS:APP_FLAGS", 'APPF', 1,
				LE32(B_SINGLE_LAUNCH | B_BACKGROUND_APP) },
		});
	// The table leaves the icons' data out, so their sizes are checked here: one byte per pixel,
	// 32 x 32 and 16 x 16.
	EXPECT_EQ(file.ResourceAt(3)->data.size(), 1024u);
	EXPECT_EQ(file.ResourceAt(4)->data.size(), 256u);

	uint32 flags = 0;
	ASSERT_EQ(BPrivate::ReadAppFlags(path.c_str(), &flags), B_OK);
	// The table above takes its value from the header's constants. The plain number here also
	// catches a change to the constants themselves.
	EXPECT_EQ(flags, 4u);
}


// #pragma mark - colours of the icons


uint16
Rgb15(rgb_color color)
{
	// Five bits per channel, red highest, give an index from 0 to 32767. For 0x6EB4FF the channels
	// become 13, 22 and 31, and the index is 0x36DF. The low three bits of each channel and the
	// alpha are dropped.
	return uint16(((color.red >> 3) << 10) | ((color.green >> 3) << 5)
		| (color.blue >> 3));
}


TEST(SystemColorsTest, MapIsLaidOutAsDocumented)
{
	const color_map* map = system_colors();
	ASSERT_NE(map, nullptr);
	// Repeated calls return the same map, so callers may keep the pointer and compare it.
	EXPECT_EQ(map, system_colors());

	EXPECT_EQ(map->color_list[0], (rgb_color{ 0, 0, 0, 255 }));
	EXPECT_EQ(map->color_list[31], (rgb_color{ 255, 255, 255, 255 }));
	// The cube: 32 + 36 r + 6 g + b in steps of 51.
	EXPECT_EQ(map->color_list[32 + 36 * 5], (rgb_color{ 255, 0, 0, 255 }));
	// 32 + 36 + 12 + 3 is index 83, with red one step, green two and blue three steps of 51.
	EXPECT_EQ(map->color_list[32 + 36 * 1 + 6 * 2 + 3],
		(rgb_color{ 51, 102, 153, 255 }));
	EXPECT_EQ(map->color_list[B_TRANSPARENT_MAGIC_CMAP8], B_TRANSPARENT_COLOR);

	// Exact colours come back as themselves; nothing maps to transparency.
	EXPECT_EQ(map->index_map[0], 0);
	EXPECT_EQ(map->index_map[0x7fff], 31);
	// 0x7c00 has the five red bits set and no others, so it leads to the cube's pure red at index
	// 212.
	EXPECT_EQ(map->index_map[0x7c00], 32 + 36 * 5);
	// Goes through all 32768 possible indexes. ASSERT stops at the first bad one, which keeps a
	// broken map from printing thousands of failures.
	for (int i = 0; i < 32768; i++)
		ASSERT_NE(map->index_map[i], B_TRANSPARENT_MAGIC_CMAP8) << i;
	EXPECT_EQ(map->inversion_map[0], 31);
	EXPECT_EQ(map->inversion_map[31], 0);
}


TEST_F(ResourcesTest, IconsUseTheMetersColours)
{
	std::string output = fTemp.Path() + "/app.rsrc";
	// Compiles the definition from the source tree, so this test does not depend on the installer
	// having been built.
	test::Result result = test::Run(
		{ kCompiler, "-o", output,
			std::string(SOURCE_DIR) + "/app/QMApp.rdef" },
		test::Environment());
	ASSERT_EQ(result.exitCode, 0) << result.err;
	Bytes blob = ReadBytes(output);
	ResourceFile file;
	ASSERT_EQ(file.SetToBlob(blob.data(), blob.size()), B_OK);

	// The meter's own defaults: frame 0x202020, free 0x202040, used
	// 0x6EB4FF; the icons name them by index.
	const color_map* map = system_colors();
	const uint8 kFrame = 248, kFree = 249, kUsed = 250;
	EXPECT_EQ(map->color_list[kFrame], (rgb_color{ 0x20, 0x20, 0x20, 255 }));
	EXPECT_EQ(map->color_list[kFree], (rgb_color{ 0x20, 0x20, 0x40, 255 }));
	EXPECT_EQ(map->color_list[kUsed], (rgb_color{ 0x6e, 0xb4, 0xff, 255 }));
	EXPECT_EQ(map->index_map[Rgb15(map->color_list[kUsed])], kUsed);

	struct Icon {
		type_code type;
		int side;
	} icons[] = { { 'ICON', 32 }, { 'MICN', 16 } };
	for (const Icon& icon : icons) {
		const ResourceEntry* entry = file.Find(icon.type, 101);
		ASSERT_NE(entry, nullptr);
		// Has to come before the pixel reads below, which index the data without a check of their
		// own.
		ASSERT_EQ(entry->data.size(), size_t(icon.side * icon.side));
		// Pixels are stored row by row from the top: in the 32 pixel icon, x 16 and y 2 is byte
		// 80.
		auto pixel = [&](int x, int y) {
			return entry->data[y * icon.side + x];
		};
		EXPECT_EQ(pixel(0, 0), B_TRANSPARENT_MAGIC_CMAP8);
		EXPECT_EQ(pixel(icon.side - 1, icon.side - 1),
			B_TRANSPARENT_MAGIC_CMAP8);
		for (uint8 index : entry->data) {
			// Only the lower bound needs a test, since a uint8 cannot exceed 255, the transparent
			// index.
			EXPECT_TRUE(index >= 248)
				<< "index " << int(index) << " is not one of the icon colours";
		}

		// Down the middle: the bar's frame, its free part above its used
		// part, the frame again.
		std::vector<uint8> runs;
		// Reduces the middle column to its changes of colour. A column of 255 248 249 249 250 250
		// 248 255 becomes 248 249 250 248, so the test fixes the order of the parts but not their
		// heights.
		for (int y = 0; y < icon.side; y++) {
			uint8 index = pixel(icon.side / 2, y);
			if (index != B_TRANSPARENT_MAGIC_CMAP8
				&& (runs.empty() || runs.back() != index))
				runs.push_back(index);
		}
		EXPECT_EQ(runs, (std::vector<uint8>{ kFrame, kFree, kUsed, kFrame }))
			<< "icon " << icon.side;
	}
}


// #pragma mark - launch policy


class LaunchPolicyTest : public ResourcesTest {
protected:
	// Each test gets a runtime directory of its own, so its locks cannot meet those of the user's
	// session or of another test. The variable goes into fEnvironment, which is handed to the
	// started programs; this process keeps its own value.
	void SetUp() override
	{
		fRuntime = fTemp.Path() + "/runtime";
		ASSERT_EQ(mkdir(fRuntime.c_str(), 0700), 0);
		fEnvironment.Set("XDG_RUNTIME_DIR", fRuntime);
		// The process id keeps two test runs at the same time from using one signature.
		fSignature = "application/x-vnd.qm-launch-test-"
			+ std::to_string(getpid());
	}

	// A copy of the helper with the flags stored, or with no resources.
	std::string Program(const char* name, int64 flags)
	{
		std::string copy = CopyOfProgram(name);
		// A negative value stores nothing, which leaves a program without resources. The parameter
		// is an int64 so that -1 differs from every uint32 flag value.
		if (flags >= 0) {
			test::Result result = Compile("resource \"BEOS:APP_FLAGS\" "
										  "'APPF' 1 uint32 "
					+ std::to_string(flags) + " end",
				"", copy);
			EXPECT_EQ(result.exitCode, 0) << result.err;
		}
		return copy;
	}

	// The helper takes its signature and the path of a file whose appearance tells that it is up.
	std::vector<std::string> Arguments(const std::string& program,
		const std::string& ready)
	{
		return { program, fSignature, fTemp.Path() + "/" + ready };
	}

	// Waits for that file instead of sleeping for a fixed time, and returns false if it has not
	// come within three times kWatchdog.
	bool Ready(const std::string& ready)
	{
		std::string path = fTemp.Path() + "/" + ready;
		return test::WaitUntil([&] { return fs::exists(path); },
			3 * test::kWatchdog);
	}

	std::string fRuntime;
	std::string fSignature;
	test::Environment fEnvironment;
};


TEST_F(LaunchPolicyTest, SecondCopyOfASingleLaunchProgramEndsAtOnce)
{
	struct Case {
		const char* what;
		int64 flags;
	} cases[] = {
		{ "single", B_SINGLE_LAUNCH | B_BACKGROUND_APP },
		{ "exclusive", B_EXCLUSIVE_LAUNCH },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		std::string program = Program(test.what, test.flags);
		// Held by pointer so that the first copy can be destroyed in the middle of the loop,
		// before the third one starts.
		auto first = std::make_unique<test::Background>(
			Arguments(program, std::string(test.what) + "-first"),
			fEnvironment);
		// The second copy may start only after this. Until the first is up, either of the two
		// could win the lock and the result would depend on timing.
		ASSERT_TRUE(Ready(std::string(test.what) + "-first"));

		test::Result second = test::Run(
			Arguments(program, std::string(test.what) + "-second"),
			fEnvironment, 30);
		EXPECT_FALSE(second.timedOut);
		EXPECT_EQ(second.exitCode, 0);
		EXPECT_EQ(second.err, fSignature + " is already running\n");
		// The second copy has to end before it reaches the point where it makes its ready file; a
		// clean exit code alone would not show that.
		EXPECT_FALSE(fs::exists(fTemp.Path() + "/" + test.what + "-second"));
		EXPECT_TRUE(first->Running());

		// The lock goes with the first copy; the next one starts.
		first->Stop();
		first.reset();
		test::Background third(
			Arguments(program, std::string(test.what) + "-third"),
			fEnvironment);
		EXPECT_TRUE(Ready(std::string(test.what) + "-third"));
		third.Stop();
	}

	// The signature's '/' does not reach the file system as a directory.
	int locks = 0;
	for (const auto& item : fs::directory_iterator(fRuntime)) {
		EXPECT_TRUE(item.is_regular_file()) << item.path();
		EXPECT_EQ(item.path().filename().string().find('/'), std::string::npos);
		locks++;
	}
	// Both cases use the same signature, so all their starts share one lock file. It is still
	// there after the programs have ended: what frees the lock is the end of its holder, not the
	// removal of the file.
	EXPECT_EQ(locks, 1);
}


TEST_F(LaunchPolicyTest, MultipleLaunchAndUnmarkedProgramsRunSideBySide)
{
	struct Case {
		const char* what;
		int64 flags;
	} cases[] = {
		{ "multiple", B_MULTIPLE_LAUNCH | B_BACKGROUND_APP },
		{ "unmarked", -1 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		std::string program = Program(test.what, test.flags);
		// Nothing waits between the two starts, as neither copy should depend on the other. Both
		// must report ready and still be running at the same moment, which fails if one gives way.
		test::Background first(
			Arguments(program, std::string(test.what) + "-first"),
			fEnvironment);
		test::Background second(
			Arguments(program, std::string(test.what) + "-second"),
			fEnvironment);
		EXPECT_TRUE(Ready(std::string(test.what) + "-first"));
		EXPECT_TRUE(Ready(std::string(test.what) + "-second"));
		EXPECT_TRUE(first.Running() && second.Running());
		first.Stop();
		second.Stop();
	}
}


TEST_F(LaunchPolicyTest, LockFileNamesAreSafeAndDistinct)
{
	// The value is copied at once because setenv may invalidate the pointer. After that, previous
	// only tells whether the variable was set at all.
	const char* previous = getenv("XDG_RUNTIME_DIR");
	const std::string saved = previous != nullptr ? previous : "";
	// LaunchLockPath runs in this process and so reads this process's environment; fEnvironment
	// would not reach it.
	setenv("XDG_RUNTIME_DIR", fRuntime.c_str(), 1);
	std::string error;
	std::string a = BPrivate::LaunchLockPath("application/x-a", &error);
	std::string b = BPrivate::LaunchLockPath("application_x-a", &error);
	std::string c = BPrivate::LaunchLockPath("../../etc/passwd", &error);
	// Restored before the first ASSERT, because a failed one returns at once and would leave the
	// changed variable to the tests that follow.
	if (previous != nullptr)
		setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
	else
		unsetenv("XDG_RUNTIME_DIR");
	for (const std::string& path : { a, b, c }) {
		ASSERT_FALSE(path.empty()) << error;
		// Even a signature with "../" in it must give a file directly inside the runtime
		// directory.
		EXPECT_EQ(fs::path(path).parent_path(), fs::path(fRuntime)) << path;
	}
	// Simply turning '/' into '_' would make both signatures "application_x-a", and two unrelated
	// programs would then share a lock.
	EXPECT_NE(a, b);
	// An empty signature names no program, so the result is an empty path and not a lock file
	// common to all such programs.
	EXPECT_TRUE(BPrivate::LaunchLockPath("", &error).empty());
}

} // namespace
