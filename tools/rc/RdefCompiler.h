// Compiles a resource definition into the blob that the platform reads
// (platform/private/ResourceFormat.h). The definition is plain text; '#'
// starts a comment outside quotes, and line breaks are only white space:
//
//   resource "NAME" 'TYPE' ID      the type as four characters or a number
//       ITEM...                    the data, the items' bytes in order
//   end
//
// Items:
//   string "text"                  the text and a terminating zero byte
//   int32 N / uint32 N             four bytes, little-endian
//   hex "00 1f a0"                 bytes in hexadecimal, spaces ignored
//   file "path"                    a file's bytes, relative to the definition
//   version MAJOR MIDDLE MINOR VARIETY INTERNAL "short" "long"
//                                  a 340-byte version record; VARIETY is a
//                                  number or one of development, alpha, beta,
//                                  gamma, golden_master, final
//   palette 'c' INDEX 'd' INDEX    characters of the icons that follow and
//                                  the colour-map index each stands for; it
//                                  adds no bytes, may also stand between
//                                  resources, and holds to the end of the file
//   icon WIDTH HEIGHT "row" ...    HEIGHT rows of WIDTH palette characters,
//                                  one byte per pixel from the top left
//
// Strings know the escapes \n \t \r \0 \\ \" \' and \xHH.
#ifndef _RDEF_COMPILER_H
#define _RDEF_COMPILER_H

#include <cstdint>
#include <string>
#include <vector>

struct RdefResource {
	uint32_t type;
	int32_t id;
	std::string name;
	std::vector<uint8_t> data;
};

class RdefCompiler {
public:
	// baseDirectory is where "file" items are looked up.
	RdefCompiler(std::string sourceName, std::string baseDirectory);

	// False with Error() set ("source:line: message") at the first fault.
	bool Compile(const std::string& text);
	const std::string& Error() const { return fError; }
	const std::vector<RdefResource>& Resources() const { return fResources; }

	std::vector<uint8_t> Blob() const;

private:
	enum TokenKind { kWord, kString, kChar, kEnd };
	struct Token {
		TokenKind kind;
		std::string text;
		int line;
	};

	bool _Tokenize(const std::string& text);
	bool _Fail(int line, const std::string& message);
	const Token& _Peek() const;
	const Token& _Next();
	bool _Expect(TokenKind kind, const char* what, Token* token);
	bool _ExpectWord(const char* word);
	bool _Number(const char* what, int64_t minimum, int64_t maximum,
		int64_t* value);

	bool _ParseResource();
	bool _ParseItem(RdefResource& resource);
	bool _ParseVersion(std::vector<uint8_t>& data);
	bool _ParsePalette();
	bool _ParseIcon(std::vector<uint8_t>& data);
	bool _ParseHex(const Token& token, std::vector<uint8_t>& data);
	bool _ReadFile(const Token& token, std::vector<uint8_t>& data);

	std::string fSourceName;
	std::string fBaseDirectory;
	std::string fError;
	std::vector<Token> fTokens;
	size_t fPosition;
	int fPalette[256];
	std::vector<RdefResource> fResources;
};

#endif // _RDEF_COMPILER_H
