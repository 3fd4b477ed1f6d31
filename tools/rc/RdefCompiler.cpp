/*
 * Compiles resource definition text into one binary blob. Compile first splits the whole text into
 * tokens, then walks them with one token of look-ahead, while the parse methods append bytes to
 * the resource being built. A failure is recorded once with its line, and false travels back up to
 * the caller. The palette is shared state: icon rows are translated with whatever entries were set
 * before them. Blob serializes the gathered resources without checking sizes, so it relies on a
 * Compile that succeeded.
 */
#include "RdefCompiler.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "ResourceFormat.h"

using namespace BPrivate;

namespace {

// Both sizes count the terminating zero, so the texts themselves may have at most 63 and 255
// bytes.
const size_t kVersionShortInfoSize = 64;
const size_t kVersionLongInfoSize = 256;
const int kMaxIconSide = 1024;

// The position in this list is the number stored in the version data, so reordering or inserting
// names changes the output: "beta" is 2.
const char* const kVarieties[] = {
	"development",
	"alpha",
	"beta",
	"gamma",
	"golden_master",
	"final",
};


// Shifting instead of copying memory gives the same bytes on any host: 0x01020304 becomes 04 03 02
// 01.
void
AppendLE32(std::vector<uint8_t>& data, uint32_t value)
{
	for (int shift = 0; shift < 32; shift += 8)
		data.push_back(uint8_t(value >> shift));
}


int
HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}


bool
IsWordChar(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
		|| (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
}

} // namespace


RdefCompiler::RdefCompiler(std::string sourceName, std::string baseDirectory) :
	fSourceName(std::move(sourceName)),
	fBaseDirectory(std::move(baseDirectory)),
	fPosition(0)
{
	// Index 0 is a valid colour, so -1 marks a character that has no palette entry yet.
	for (int& entry : fPalette)
		entry = -1;
}


// Keeps only the first message, which is the one nearest the cause. It returns false in every case
// so that callers can report and leave in one statement.
bool
RdefCompiler::_Fail(int line, const std::string& message)
{
	if (fError.empty())
		fError = fSourceName + ":" + std::to_string(line) + ": " + message;
	return false;
}


bool
RdefCompiler::_Tokenize(const std::string& text)
{
	int line = 1;
	size_t i = 0;
	while (i < text.size()) {
		char c = text[i];
		if (c == '\n') {
			line++;
			i++;
		} else if (c == ' ' || c == '\t' || c == '\r') {
			i++;
		} else if (c == '#') {
			// Stops in front of the newline, so that the main loop still counts the line.
			while (i < text.size() && text[i] != '\n')
				i++;
		} else if (c == '"' || c == '\'') {
			const char quote = c;
			Token token{ quote == '"' ? kString : kChar, std::string(), line };
			i++;
			while (true) {
				// A quote may not span lines, which is why the line counter needs no update in
				// here. A backslash before the newline does not help either, as it ends up as an
				// unknown escape.
				if (i >= text.size() || text[i] == '\n')
					return _Fail(line, "unterminated quote");
				char d = text[i++];
				if (d == quote)
					break;
				if (d != '\\') {
					token.text += d;
					continue;
				}
				if (i >= text.size())
					return _Fail(line, "unterminated quote");
				char e = text[i++];
				switch (e) {
					case 'n':
						token.text += '\n';
						break;
					case 't':
						token.text += '\t';
						break;
					case 'r':
						token.text += '\r';
						break;
					case '0':
						// Takes no further octal digits: \012 is a zero byte followed by the
						// characters 1 and 2.
						token.text += '\0';
						break;
					case '\\':
						token.text += '\\';
						break;
					case '"':
						token.text += '"';
						break;
					case '\'':
						token.text += '\'';
						break;
					case 'x':
					{
						// Exactly two digits are read, so \x41B gives "A" and then a plain "B".
						int high = i < text.size() ? HexDigit(text[i]) : -1;
						int low = i + 1 < text.size() ? HexDigit(text[i + 1])
													  : -1;
						if (high < 0 || low < 0)
							return _Fail(line, "\\x needs two hex digits");
						token.text += char(high * 16 + low);
						i += 2;
						break;
					}
					default:
						return _Fail(line,
							std::string("unknown escape \\") + e);
				}
			}
			fTokens.push_back(std::move(token));
		} else if (IsWordChar(c)) {
			// Numbers are words too, signs and 0x prefixes included; _Number decides later whether
			// the text is valid.
			Token token{ kWord, std::string(), line };
			while (i < text.size() && IsWordChar(text[i]))
				token.text += text[i++];
			fTokens.push_back(std::move(token));
		} else {
			return _Fail(line, std::string("unexpected character '") + c + "'");
		}
	}
	// This sentinel lets _Peek read a token at any time without a bounds check, and its line
	// serves errors about a premature end.
	fTokens.push_back(Token{ kEnd, std::string(), line });
	return true;
}


const RdefCompiler::Token&
RdefCompiler::_Peek() const
{
	return fTokens[fPosition];
}


// Never steps past the end token, so repeated calls at the end keep returning it. The reference
// stays valid while parsing because the token list no longer changes after _Tokenize.
const RdefCompiler::Token&
RdefCompiler::_Next()
{
	const Token& token = fTokens[fPosition];
	if (token.kind != kEnd)
		fPosition++;
	return token;
}


bool
RdefCompiler::_Expect(TokenKind kind, const char* what, Token* token)
{
	const Token& next = _Next();
	if (next.kind != kind) {
		return _Fail(next.line,
			std::string("expected ") + what
				+ (next.kind == kEnd ? " before the end" : ""));
	}
	*token = next;
	return true;
}


bool
RdefCompiler::_ExpectWord(const char* word)
{
	const Token& next = _Next();
	if (next.kind != kWord || next.text != word)
		return _Fail(next.line, std::string("expected '") + word + "'");
	return true;
}


bool
RdefCompiler::_Number(const char* what, int64_t minimum, int64_t maximum,
	int64_t* value)
{
	const Token& token = _Next();
	if (token.kind != kWord)
		return _Fail(token.line, std::string("expected ") + what);
	// strtoll sets errno on overflow but does not clear it on success, so an old value would look
	// like a failure.
	errno = 0;
	char* end = NULL;
	// Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so 010 is 8. The check
	// of *end then rejects trailing characters such as in 12ab, and a lone minus sign.
	long long parsed = strtoll(token.text.c_str(), &end, 0);
	if (token.text.empty() || *end != '\0' || errno != 0)
		return _Fail(token.line,
			std::string("'") + token.text + "' is not a number (" + what + ")");
	if (parsed < minimum || parsed > maximum)
		return _Fail(token.line,
			std::string(what) + " " + token.text + " is out of range");
	*value = parsed;
	return true;
}


bool
RdefCompiler::Compile(const std::string& text)
{
	fTokens.clear();
	fResources.clear();
	fError.clear();
	fPosition = 0;
	if (!_Tokenize(text))
		return false;

	while (_Peek().kind != kEnd) {
		const Token& token = _Peek();
		if (token.kind == kWord && token.text == "palette") {
			_Next();
			if (!_ParsePalette())
				return false;
		} else if (token.kind == kWord && token.text == "resource") {
			_Next();
			if (!_ParseResource())
				return false;
		} else {
			return _Fail(token.line, "expected 'resource' or 'palette'");
		}
	}

	// Adds up what Blob will write, in 64 bits so that the sum cannot wrap before the comparison.
	// A change to the layout in Blob has to be repeated here.
	uint64_t total = kResourceHeaderSize;
	for (const RdefResource& resource : fResources) {
		total += kResourceEntryHeaderSize + resource.name.size()
			+ resource.data.size();
	}
	if (total > kResourceMaxBlobSize)
		return _Fail(fTokens.back().line, "the resources are too large");
	return true;
}


bool
RdefCompiler::_ParseResource()
{
	RdefResource resource;
	Token name;
	// Kept for errors found only after later tokens were read, so that they point at the start of
	// the resource.
	const int line = _Peek().line;
	if (!_Expect(kString, "the resource's name in double quotes", &name))
		return false;
	if (name.text.size() > kResourceMaxNameLength)
		return _Fail(name.line, "resource name too long");
	if (name.text.find('\0') != std::string::npos)
		return _Fail(name.line, "resource name holds a zero byte");
	resource.name = name.text;

	const Token& type = _Peek();
	if (type.kind == kChar) {
		_Next();
		if (type.text.size() != 4)
			return _Fail(type.line, "a type code has four characters");
		resource.type = 0;
		// The first character ends up in the highest byte: 'ABCD' becomes 0x41424344. The cast
		// keeps bytes above 0x7f from being sign-extended over the earlier ones.
		for (char c : type.text)
			resource.type = (resource.type << 8) | uint8_t(c);
	} else {
		int64_t value;
		if (!_Number("type code", 0, UINT32_MAX, &value))
			return false;
		resource.type = uint32_t(value);
	}

	int64_t id;
	if (!_Number("resource id", INT32_MIN, INT32_MAX, &id))
		return false;
	resource.id = int32_t(id);

	// Type and id together identify a resource; names may repeat.
	for (const RdefResource& other : fResources) {
		if (other.type == resource.type && other.id == resource.id)
			return _Fail(line, "a resource of this type and id exists");
	}

	// Runs until "end", so a resource without items is valid and has no data. If the text stops
	// early, _ParseItem fails on the end token and the loop cannot spin.
	while (true) {
		const Token& token = _Peek();
		if (token.kind == kWord && token.text == "end") {
			_Next();
			break;
		}
		if (!_ParseItem(resource))
			return false;
	}
	if (resource.data.size() > UINT32_MAX)
		return _Fail(line, "resource too large");
	// Only a complete resource is added, so bytes from a failed item never reach the list.
	fResources.push_back(std::move(resource));
	return true;
}


// Items append to the same data back to back, with no padding or tags between them. Only "string"
// adds a terminating zero; "hex" and "file" contribute exactly their bytes.
bool
RdefCompiler::_ParseItem(RdefResource& resource)
{
	const Token item = _Next();
	if (item.kind != kWord)
		return _Fail(item.line, "expected a data item or 'end'");
	std::vector<uint8_t>& data = resource.data;

	Token argument;
	int64_t value;
	if (item.text == "string") {
		if (!_Expect(kString, "a string in double quotes", &argument))
			return false;
		data.insert(data.end(), argument.text.begin(), argument.text.end());
		data.push_back(0);
	} else if (item.text == "int32") {
		if (!_Number("int32 value", INT32_MIN, INT32_MAX, &value))
			return false;
		// Negative values are stored in two's complement, so -1 becomes four ff bytes.
		AppendLE32(data, uint32_t(int32_t(value)));
	} else if (item.text == "uint32") {
		if (!_Number("uint32 value", 0, UINT32_MAX, &value))
			return false;
		AppendLE32(data, uint32_t(value));
	} else if (item.text == "hex") {
		if (!_Expect(kString, "hex digits in double quotes", &argument))
			return false;
		return _ParseHex(argument, data);
	} else if (item.text == "file") {
		if (!_Expect(kString, "a file name in double quotes", &argument))
			return false;
		return _ReadFile(argument, data);
	} else if (item.text == "version") {
		return _ParseVersion(data);
	} else if (item.text == "palette") {
		return _ParsePalette();
	} else if (item.text == "icon") {
		return _ParseIcon(data);
	} else {
		return _Fail(item.line, "unknown item '" + item.text + "'");
	}
	return true;
}


bool
RdefCompiler::_ParseHex(const Token& token, std::vector<uint8_t>& data)
{
	// Holds the first digit of a byte until the second arrives, with -1 for none. Blanks are
	// skipped even between the two, so "4 1" gives the single byte 0x41.
	int high = -1;
	for (char c : token.text) {
		if (c == ' ' || c == '\t' || c == '\n')
			continue;
		int digit = HexDigit(c);
		if (digit < 0)
			return _Fail(token.line,
				std::string("'") + c + "' is not a hex digit");
		if (high < 0) {
			high = digit;
		} else {
			data.push_back(uint8_t(high * 16 + digit));
			high = -1;
		}
	}
	if (high >= 0)
		return _Fail(token.line, "odd number of hex digits");
	return true;
}


bool
RdefCompiler::_ReadFile(const Token& token, std::vector<uint8_t>& data)
{
	std::string path = token.text;
	if (path.empty())
		return _Fail(token.line, "empty file name");
	// Only relative names are joined to the base directory; an absolute path is used as written.
	if (path[0] != '/' && !fBaseDirectory.empty())
		path = fBaseDirectory + "/" + path;
	std::ifstream file(path, std::ios::binary);
	if (!file)
		return _Fail(token.line, "cannot read " + path);
	// The extra parentheses keep this from being parsed as a function declaration.
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
		std::istreambuf_iterator<char>());
	if (file.bad())
		return _Fail(token.line, "cannot read " + path);
	if (bytes.size() > kResourceMaxBlobSize)
		return _Fail(token.line, path + " is too large");
	data.insert(data.end(), bytes.begin(), bytes.end());
	return true;
}


bool
RdefCompiler::_ParseVersion(std::vector<uint8_t>& data)
{
	int64_t major, middle, minor, variety, internal;
	if (!_Number("major version", 0, UINT32_MAX, &major)
		|| !_Number("middle version", 0, UINT32_MAX, &middle)
		|| !_Number("minor version", 0, UINT32_MAX, &minor))
		return false;

	// The variety may be a name or a number, so the token is only looked at here. It is consumed
	// below if a name matched, and otherwise left for _Number to read or reject.
	const Token& varietyToken = _Peek();
	variety = -1;
	if (varietyToken.kind == kWord) {
		for (size_t i = 0; i < std::size(kVarieties); i++) {
			if (varietyToken.text == kVarieties[i])
				variety = int64_t(i);
		}
	}
	if (variety >= 0)
		_Next();
	else if (!_Number("variety", 0, UINT32_MAX, &variety))
		return false;

	if (!_Number("internal version", 0, UINT32_MAX, &internal))
		return false;

	Token shortInfo, longInfo;
	if (!_Expect(kString, "the short description in double quotes", &shortInfo)
		|| !_Expect(kString, "the long description in double quotes",
			&longInfo))
		return false;
	if (shortInfo.text.size() >= kVersionShortInfoSize)
		return _Fail(shortInfo.line, "short description too long");
	if (longInfo.text.size() >= kVersionLongInfoSize)
		return _Fail(longInfo.line, "long description too long");

	// The result is always 340 bytes: five 32-bit fields, then 64 and 256 bytes of zero-padded
	// text.
	for (int64_t field : { major, middle, minor, variety, internal })
		AppendLE32(data, uint32_t(field));
	std::string shortBytes = shortInfo.text;
	shortBytes.resize(kVersionShortInfoSize, '\0');
	std::string longBytes = longInfo.text;
	longBytes.resize(kVersionLongInfoSize, '\0');
	data.insert(data.end(), shortBytes.begin(), shortBytes.end());
	data.insert(data.end(), longBytes.begin(), longBytes.end());
	return true;
}


// Reads pairs up to the first token that is not in single quotes. It serves both the top level and
// the inside of a resource, filling the same table; a repeated key replaces its earlier index.
bool
RdefCompiler::_ParsePalette()
{
	bool any = false;
	while (_Peek().kind == kChar) {
		const Token key = _Next();
		if (key.text.size() != 1)
			return _Fail(key.line, "a palette key is one character");
		int64_t index;
		if (!_Number("colour index", 0, 255, &index))
			return false;
		// The cast matters for bytes above 0x7f, which would give a negative index where char is
		// signed.
		fPalette[uint8_t(key.text[0])] = int(index);
		any = true;
	}
	if (!any)
		return _Fail(_Peek().line, "expected 'c' INDEX pairs after palette");
	return true;
}


bool
RdefCompiler::_ParseIcon(std::vector<uint8_t>& data)
{
	int64_t width, height;
	if (!_Number("icon width", 1, kMaxIconSide, &width)
		|| !_Number("icon height", 1, kMaxIconSide, &height))
		return false;
	// Too few rows fail here, on the token that follows them. A surplus row is left over and makes
	// _ParseItem fail, since it expects a word.
	for (int64_t row = 0; row < height; row++) {
		Token pixels;
		if (!_Expect(kString, "an icon row in double quotes", &pixels))
			return false;
		if (int64_t(pixels.text.size()) != width) {
			return _Fail(pixels.line,
				"icon row " + std::to_string(row + 1) + " has "
					+ std::to_string(pixels.text.size()) + " pixels, not "
					+ std::to_string(width));
		}
		for (char c : pixels.text) {
			int index = fPalette[uint8_t(c)];
			if (index < 0)
				return _Fail(pixels.line,
					std::string("'") + c + "' is not in the palette");
			// Only the pixels are stored, not the width or height: a 16 by 16 icon adds 256 bytes,
			// and readers must work out the shape from that count.
			data.push_back(uint8_t(index));
		}
	}
	return true;
}


std::vector<uint8_t>
RdefCompiler::Blob() const
{
	std::vector<uint8_t> blob(kResourceMagic,
		kResourceMagic + sizeof(kResourceMagic));
	AppendLE32(blob, kResourceFormatVersion);
	AppendLE32(blob, uint32_t(fResources.size()));
	// Each entry is type, id, name length and data length, then the name without a terminator and
	// the data. Nothing is aligned, so a reader finds the next entry only by adding up the
	// lengths.
	for (const RdefResource& resource : fResources) {
		AppendLE32(blob, resource.type);
		AppendLE32(blob, uint32_t(resource.id));
		AppendLE32(blob, uint32_t(resource.name.size()));
		AppendLE32(blob, uint32_t(resource.data.size()));
		blob.insert(blob.end(), resource.name.begin(), resource.name.end());
		blob.insert(blob.end(), resource.data.begin(), resource.data.end());
	}
	return blob;
}
