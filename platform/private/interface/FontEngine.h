// The font engine behind BFont: turns a font description (family, style,
// size, face) into a real face and answers widths, heights and glyphs.
//
// A BFont holds only its description; the engine matches it with
// fontconfig, opens the file with FreeType and keeps faces per (file, size)
// and each face's glyph advances and rendered glyphs. The engine is a module
// of its own (libbe_fonts.so, see PlatformModule.h), loaded by the first
// call below that needs a font, so that a program that never measures or
// draws text never maps it or either library.
//
// Every function may be called from any thread: one mutex guards the whole
// engine, since FreeType faces are not safe to share between threads and
// window threads measure and draw at the same time, and the module cannot
// be unloaded during a call. The sink of FontRenderString runs with that
// mutex held; it must not call back into the engine (copy the coverage
// out, blend it, return).
//
// FontReleaseEngine gives back all the engine holds (faces, glyphs,
// fontconfig's configuration and caches) and unloads the module with
// FreeType and fontconfig; the next call that needs a font loads it again,
// as the first one did.
//
// When no font can be found at all, or the module cannot be loaded, widths
// and heights are 0 and nothing is rendered; one line on stderr says so,
// once per process.
#ifndef _PRIVATE_FONT_ENGINE_H
#define _PRIVATE_FONT_ENGINE_H

#include <functional>

#include <Font.h>
#include <SupportDefs.h>

namespace BPrivate {

// One glyph's antialiased coverage: width x height bytes of alpha (0..255),
// rows pitch bytes apart, whose top-left pixel lies at (left, top) in the
// caller's pixel space. alpha is valid only during the sink call.
struct GlyphCoverage {
	int32 left, top, width, height, pitch;
	const uint8* alpha;
};

// The advance width of the first length bytes of UTF-8 text (or up to its
// NUL, whichever comes first), in pixels at the font's size. No kerning, so
// that widths add up: the parts of a string measure as much as the whole,
// and drawing advances by exactly these widths. Invalid bytes are skipped;
// a negative length or a NULL text measures nothing.
float FontStringWidth(const BFont& font, const char* text, int32 length);

void FontGetHeight(const BFont& font, font_height* height);

// Rasterizes UTF-8 text antialiased, pen starting at x on the baseline y
// (pixel coordinates of the caller's space); calls sink for each glyph.
void FontRenderString(const BFont& font, const char* text, int32 length,
	float x, float baselineY,
	const std::function<void(const GlyphCoverage&)>& sink);

// Releases the engine and unloads its module, if it is loaded (see above).
// Any thread; waits for a call in progress to end.
void FontReleaseEngine();

// The face a style's name implies: B_BOLD_FACE and/or B_ITALIC_FACE, or
// B_REGULAR_FACE. Shared by BFont (to follow SetFamilyAndStyle) and the
// engine (to tell whether the face asks for something the style lacks).
uint16 FontFaceForStyle(const char* style);

// What the module gives libbe: the calls above, as the engine answers them.
struct FontEngineModule {
	float (*stringWidth)(const BFont& font, const char* text, int32 length);
	void (*getHeight)(const BFont& font, font_height* height);
	void (*renderString)(const BFont& font, const char* text, int32 length,
		float x, float baselineY,
		const std::function<void(const GlyphCoverage&)>& sink);
	// Frees everything the engine holds; none of its memory or faces
	// outlives the call, so the module can be unloaded. With endFontconfig,
	// fontconfig's process-wide state goes too (FcFini): only when nothing
	// but the engine uses fontconfig in the process.
	void (*release)(bool endFontconfig);
};

// The module's one entry point: extern "C" const FontEngineModule* of ().
constexpr const char* kFontEngineModuleFile = "libbe_fonts.so";
constexpr const char* kFontEngineModuleEntry = "be_font_engine_module";

} // namespace BPrivate

#endif // _PRIVATE_FONT_ENGINE_H
