// BFont is a plain description; everything that needs a real face goes
// through the font engine, which loads fontconfig and FreeType on the first
// such call.
#include <Font.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FontEngine.h"

namespace {

constexpr const char* kPlainFamily = "DejaVu Sans";
constexpr const char* kPlainStyle = "Book";
constexpr const char* kBoldStyle = "Bold";
constexpr const char* kFixedFamily = "DejaVu Sans Mono";
constexpr float kDefaultSize = 10.0f;
constexpr float kMinSize = 1.0f;
constexpr float kMaxSize = 1000.0f;

// Copies at most capacity - 1 bytes and never leaves half a UTF-8
// sequence at the end of a cut name.
void
CopyName(char* dest, const char* source, size_t capacity)
{
	// If the byte at length is not the terminator, the name was cut. Stepping back over
	// continuation bytes then ends on the lead byte of the split character, which is left out too.
	// With a capacity of 4, "abé" stops first at the second byte of the é, then at its lead byte,
	// and "ab" is copied.
	size_t length = strnlen(source, capacity - 1);
	if (source[length] != '\0') {
		while (
			length > 0 && (static_cast<uint8>(source[length]) & 0xC0) == 0x80)
			length--;
	}
	memcpy(dest, source, length);
	dest[length] = '\0';
}

BFont
MakeFont(const char* family, const char* style)
{
	BFont font;
	font.SetFamilyAndStyle(family, style);
	return font;
}

// Building these at startup does not load the font engine: the face comes from words in the style
// name alone.
const BFont sPlainFont;
const BFont sBoldFont = MakeFont(kPlainFamily, kBoldStyle);
const BFont sFixedFont = MakeFont(kFixedFamily, kPlainStyle);

} // namespace

const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;
const BFont* be_fixed_font = &sFixedFont;


BFont::BFont() :
	fSize(kDefaultSize),
	fFace(B_REGULAR_FACE)
{
	CopyName(fFamily, kPlainFamily, sizeof(fFamily));
	CopyName(fStyle, kPlainStyle, sizeof(fStyle));
}


BFont::BFont(const BFont& font) = default;


BFont::BFont(const BFont* font) :
	BFont()
{
	// A null font leaves the plain default that the delegated constructor has set.
	if (font != nullptr)
		*this = *font;
}


BFont& BFont::operator=(const BFont& font) = default;


bool
BFont::operator==(const BFont& font) const
{
	// The face counts as well, so SetFace can make two fonts of the same family and style unequal.
	return fSize == font.fSize && fFace == font.fFace
		&& strcmp(fFamily, font.fFamily) == 0
		&& strcmp(fStyle, font.fStyle) == 0;
}


status_t
BFont::SetFamilyAndStyle(const font_family family, const font_style style)
{
	// A null family keeps the current one, but a null style empties the style name, which makes
	// the face regular. Whether such a font is installed is not checked.
	if (family == nullptr && style == nullptr)
		return B_BAD_VALUE;

	if (family != nullptr)
		CopyName(fFamily, family, sizeof(fFamily));
	CopyName(fStyle, style != nullptr ? style : "", sizeof(fStyle));
	// This replaces any face given to SetFace before: "Bold Oblique" sets both the bold and the
	// italic bit.
	fFace = BPrivate::FontFaceForStyle(fStyle);
	return B_OK;
}


void
BFont::GetFamilyAndStyle(font_family* family, font_style* style) const
{
	if (family != nullptr)
		memcpy(*family, fFamily, sizeof(fFamily));
	if (style != nullptr)
		memcpy(*style, fStyle, sizeof(fStyle));
}


void
BFont::SetSize(float size)
{
	// NaN compares false with both limits and would pass through the clamp. Other sizes are pulled
	// into range: 0 becomes 1, 5000 becomes 1000.
	if (std::isnan(size))
		return;
	fSize = std::clamp(size, kMinSize, kMaxSize);
}


float
BFont::Size() const
{
	return fSize;
}


void
BFont::SetFace(uint16 face)
{
	fFace = face;
}


uint16
BFont::Face() const
{
	return fFace;
}


float
BFont::StringWidth(const char* string) const
{
	if (string == nullptr)
		return 0.0f;
	size_t length = strlen(string);
	return BPrivate::FontStringWidth(*this, string,
		static_cast<int32>(std::min<size_t>(length, INT32_MAX)));
}


float
BFont::StringWidth(const char* string, int32 length) const
{
	return BPrivate::FontStringWidth(*this, string, length);
}


void
BFont::GetHeight(font_height* height) const
{
	if (height != nullptr)
		BPrivate::FontGetHeight(*this, height);
}


void
BFont::SetTo(const BFont& font, uint32 mask)
{
	// Fields outside the mask keep their values.
	if ((mask & B_FONT_FAMILY_AND_STYLE) != 0) {
		memcpy(fFamily, font.fFamily, sizeof(fFamily));
		memcpy(fStyle, font.fStyle, sizeof(fStyle));
		// A new style brings its own face unless the face is copied too.
		if ((mask & B_FONT_FACE) == 0)
			fFace = BPrivate::FontFaceForStyle(fStyle);
	}
	if ((mask & B_FONT_SIZE) != 0)
		fSize = font.fSize;
	if ((mask & B_FONT_FACE) != 0)
		fFace = font.fFace;
}
