// A font: family, style, size and face. A BFont is only a description,
// cheap to copy and safe to use from any thread; the file that draws it is
// found with fontconfig and its glyphs come from FreeType, but neither is
// loaded until a width, a height or a glyph is first asked for, so a
// program that never measures or draws text never loads them.
//
// A family or style that is not installed still draws: fontconfig picks
// the closest installed font. Sizes are in points, and a point is a pixel
// of the platform's coordinates: the system fonts are 10 points high, the
// size the platform's windows and controls are laid out for.
#ifndef _FONT_H
#define _FONT_H

#include <SupportDefs.h>

#define B_FONT_FAMILY_LENGTH 63
#define B_FONT_STYLE_LENGTH 63

typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_STYLE_LENGTH + 1];

enum {
	B_FONT_FAMILY_AND_STYLE = 0x00000001,
	B_FONT_SIZE = 0x00000002,
	B_FONT_SHEAR = 0x00000004,
	B_FONT_ROTATION = 0x00000008,
	B_FONT_SPACING = 0x00000010,
	B_FONT_ENCODING = 0x00000020,
	B_FONT_FACE = 0x00000040,
	B_FONT_FLAGS = 0x00000080,
	B_FONT_ALL = 0x000000FF,
};

enum {
	B_ITALIC_FACE = 0x0001,
	B_UNDERSCORE_FACE = 0x0002,
	B_NEGATIVE_FACE = 0x0004,
	B_OUTLINED_FACE = 0x0008,
	B_STRIKEOUT_FACE = 0x0010,
	B_BOLD_FACE = 0x0020,
	B_REGULAR_FACE = 0x0040,
};

struct font_height {
	float ascent;
	float descent;
	float leading;
};

class BFont {
public:
	BFont();
	BFont(const BFont& font);
	BFont(const BFont* font);

	BFont& operator=(const BFont& font);
	bool operator==(const BFont& font) const;
	bool operator!=(const BFont& font) const { return !(*this == font); }

	// Names longer than the platform's limits are cut; a NULL family
	// keeps the current one, a NULL style picks the family's regular
	// style. The face follows the style's name (bold, italic or regular).
	status_t SetFamilyAndStyle(const font_family family,
		const font_style style);
	// Either pointer may be NULL.
	void GetFamilyAndStyle(font_family* family, font_style* style) const;
	// Kept within 1 to 1000 pixels; a size that is not a number is ignored.
	void SetSize(float size);
	float Size() const;
	// Bold and italic in the face win over the style's name when drawing.
	void SetFace(uint16 face);
	uint16 Face() const;

	// Sum of the advances of the UTF-8 text in pixels, without kerning, so
	// that the parts of a string measure as much as the whole. Stops at
	// length bytes or a NUL, whichever comes first; invalid bytes are
	// skipped. 0 when no font is installed at all.
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	void GetHeight(font_height* height) const;

	// Copies the properties of font that mask names.
	void SetTo(const BFont& font, uint32 mask = B_FONT_ALL);

private:
	font_family fFamily;
	font_style fStyle;
	float fSize;
	uint16 fFace;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

#endif // _FONT_H
