// The font engine on FreeType and fontconfig, a module of its own that
// libbe loads the first time text is measured or drawn (see FontEngine.h).
//
// fontconfig finds the file for a description once; FreeType opens it once
// per size. Advances are cached per face (an array for ASCII, which is
// nearly all that is measured, a bounded map for the rest) so that layout,
// which measures the same labels over and over, stays cheap. Rendered glyphs
// are cached at the small sizes user interfaces use.
#include "FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define FONT_ENGINE_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FONT_ENGINE_LEAK_CHECKS 1
#endif
#endif
#ifdef FONT_ENGINE_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace BPrivate {

namespace {

constexpr size_t kMaxResolutions = 64;
constexpr size_t kMaxFaces = 16;
constexpr size_t kMaxOtherAdvances = 4096;
constexpr float kMaxCachedGlyphSize = 64.0f;
// Pen positions beyond this are off any bitmap and would not fit an int32.
constexpr double kMaxCoordinate = 1.0e9;
constexpr FT_Fixed kUnknownAdvance = -1;


// Decodes one UTF-8 sequence of at most remaining bytes. Returns the bytes
// it used, and sets *codePoint to the character, or to -1 for a byte that
// starts no valid sequence (overlong forms, surrogates, values past
// U+10FFFF, cut sequences), which is then skipped alone.
int32
DecodeUTF8(const uint8* bytes, int32 remaining, int32* codePoint)
{
	uint8 lead = bytes[0];
	if (lead < 0x80) {
		*codePoint = lead;
		return 1;
	}

	int32 count;
	uint32 value;
	uint8 secondMin = 0x80;
	uint8 secondMax = 0xBF;
	if (lead >= 0xC2 && lead <= 0xDF) {
		count = 2;
		value = lead & 0x1F;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		count = 3;
		value = lead & 0x0F;
		if (lead == 0xE0)
			secondMin = 0xA0;
		else if (lead == 0xED)
			secondMax = 0x9F;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		count = 4;
		value = lead & 0x07;
		if (lead == 0xF0)
			secondMin = 0x90;
		else if (lead == 0xF4)
			secondMax = 0x8F;
	} else {
		*codePoint = -1;
		return 1;
	}

	if (remaining < count) {
		*codePoint = -1;
		return 1;
	}
	for (int32 i = 1; i < count; i++) {
		uint8 byte = bytes[i];
		uint8 low = i == 1 ? secondMin : 0x80;
		uint8 high = i == 1 ? secondMax : 0xBF;
		if (byte < low || byte > high) {
			*codePoint = -1;
			return 1;
		}
		value = (value << 6) | (byte & 0x3F);
	}
	*codePoint = static_cast<int32>(value);
	return count;
}


// Calls function for each valid character of the first length bytes of
// text, stopping early at a NUL.
template<typename Function>
void
ForEachCharacter(const char* text, int32 length, Function function)
{
	if (text == nullptr || length <= 0)
		return;
	const uint8* bytes = reinterpret_cast<const uint8*>(text);
	int32 offset = 0;
	while (offset < length && bytes[offset] != 0) {
		int32 codePoint;
		offset += DecodeUTF8(bytes + offset, length - offset, &codePoint);
		if (codePoint >= 0)
			function(static_cast<uint32>(codePoint));
	}
}


struct LibraryDeleter {
	void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};

struct FaceDeleter {
	void operator()(FT_Face face) const { FT_Done_Face(face); }
};

struct ConfigDeleter {
	void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

struct PatternDeleter {
	void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};

using LibraryPtr = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;


// Where a description (family, style, face) leads; found is false when
// fontconfig had nothing at all to offer.
struct Resolution {
	font_family family;
	font_style style;
	uint16 face;
	bool found;
	std::string path;
	int index;
};


// A rendered glyph: left and top are offsets from the pen's pixel on the
// baseline (top counts upwards, as FreeType's bitmap_top does).
struct RenderedGlyph {
	int32 left = 0;
	int32 top = 0;
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> alpha;
};


struct GlyphAdvance {
	FT_UInt glyph;
	FT_Fixed advance; // 16.16 pixels
};


struct SizedFace {
	std::string path;
	int index = 0;
	float size = 0;
	uint64 lastUse = 0;
	FacePtr face;

	FT_UInt asciiGlyphs[128];
	FT_Fixed asciiAdvances[128];
	std::unordered_map<uint32, GlyphAdvance> otherAdvances;
	std::unordered_map<FT_UInt, RenderedGlyph> glyphs;

	SizedFace()
	{
		std::fill(std::begin(asciiGlyphs), std::end(asciiGlyphs), 0);
		std::fill(std::begin(asciiAdvances), std::end(asciiAdvances),
			kUnknownAdvance);
	}
};


class FontEngine {
public:
	float StringWidth(const BFont& font, const char* text, int32 length);
	void GetHeight(const BFont& font, font_height* height);
	void RenderString(const BFont& font, const char* text, int32 length,
		float x, float baselineY,
		const std::function<void(const GlyphCoverage&)>& sink);

private:
	SizedFace* FaceFor(const BFont& font);
	const Resolution* Resolve(const font_family family, const font_style style,
		uint16 face);
	bool StartFontconfig();
	bool StartFreeType();
	void ReportMissing(const char* what, const char* name);

	GlyphAdvance Advance(SizedFace& sized, uint32 character);
	const RenderedGlyph* Render(SizedFace& sized, FT_UInt glyph);

	std::mutex fLock;

	bool fFontconfigTried = false;
	ConfigPtr fConfig;
	bool fFreeTypeTried = false;
	LibraryPtr fLibrary;
	bool fReported = false;

	std::vector<std::unique_ptr<Resolution>> fResolutions;
	// Declared after fLibrary: faces must go before their library does.
	std::vector<std::unique_ptr<SizedFace>> fFaces;
	uint64 fUseCounter = 0;

	BFont fLastFont;
	SizedFace* fLastFace = nullptr;

	RenderedGlyph fScratch;
};


// libbe calls the module one call at a time (FontEngine.cpp), and never
// during Release. Not destroyed at exit: window threads may still measure
// or draw while the process exits, and must not find the engine torn down
// under them.
FontEngine* sEngine = nullptr;


FontEngine&
Engine()
{
	if (sEngine == nullptr)
		sEngine = new FontEngine;
	return *sEngine;
}


bool
FontEngine::StartFontconfig()
{
	if (!fFontconfigTried) {
		fFontconfigTried = true;
		// A configuration of our own rather than the process-wide one, so
		// that nothing else in the process can tear it down under us.
#ifdef FONT_ENGINE_LEAK_CHECKS
		// fontconfig's configuration parser loses a few bytes, once per
		// process; kept out of leak reports so that every program that
		// draws text is not flagged for it.
		__lsan_disable();
#endif
		fConfig.reset(FcInitLoadConfigAndFonts());
#ifdef FONT_ENGINE_LEAK_CHECKS
		__lsan_enable();
#endif
	}
	return fConfig != nullptr;
}


bool
FontEngine::StartFreeType()
{
	if (!fFreeTypeTried) {
		fFreeTypeTried = true;
		FT_Library library = nullptr;
		if (FT_Init_FreeType(&library) == 0)
			fLibrary.reset(library);
	}
	return fLibrary != nullptr;
}


void
FontEngine::ReportMissing(const char* what, const char* name)
{
	if (fReported)
		return;
	fReported = true;
	fprintf(stderr, "libbe: %s \"%s\"; text will not be drawn\n", what, name);
}


const Resolution*
FontEngine::Resolve(const font_family family, const font_style style,
	uint16 face)
{
	for (const auto& resolution : fResolutions) {
		if (resolution->face == face && strcmp(resolution->family, family) == 0
			&& strcmp(resolution->style, style) == 0)
			return resolution.get();
	}

	auto resolution = std::make_unique<Resolution>();
	memcpy(resolution->family, family, sizeof(font_family));
	memcpy(resolution->style, style, sizeof(font_style));
	resolution->face = face;
	resolution->found = false;
	resolution->index = 0;

	if (StartFontconfig()) {
		PatternPtr pattern(FcPatternCreate());
		if (pattern != nullptr) {
			if (family[0] != '\0') {
				FcPatternAddString(pattern.get(), FC_FAMILY,
					reinterpret_cast<const FcChar8*>(family));
			}
			// The style's name is the most precise request, unless the face
			// asks for a weight or slant that the name does not have.
			const uint16 kShape = B_BOLD_FACE | B_ITALIC_FACE;
			if (style[0] != '\0'
				&& (face & kShape) == (FontFaceForStyle(style) & kShape)) {
				FcPatternAddString(pattern.get(), FC_STYLE,
					reinterpret_cast<const FcChar8*>(style));
			} else {
				FcPatternAddInteger(pattern.get(), FC_WEIGHT,
					(face & B_BOLD_FACE) != 0 ? FC_WEIGHT_BOLD
											  : FC_WEIGHT_REGULAR);
				FcPatternAddInteger(pattern.get(), FC_SLANT,
					(face & B_ITALIC_FACE) != 0 ? FC_SLANT_ITALIC
												: FC_SLANT_ROMAN);
			}
			FcConfigSubstitute(fConfig.get(), pattern.get(), FcMatchPattern);
			FcDefaultSubstitute(pattern.get());

			FcResult result;
			PatternPtr match(
				FcFontMatch(fConfig.get(), pattern.get(), &result));
			FcChar8* file = nullptr;
			int index = 0;
			if (match != nullptr
				&& FcPatternGetString(match.get(), FC_FILE, 0, &file)
					== FcResultMatch
				&& file != nullptr) {
				if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index)
					!= FcResultMatch)
					index = 0;
				resolution->found = true;
				resolution->path = reinterpret_cast<const char*>(file);
				resolution->index = index;
			}
		}
	}

	// Descriptions are few in practice; a program that invents endless ones
	// only costs a new match now and then.
	if (fResolutions.size() >= kMaxResolutions)
		fResolutions.erase(fResolutions.begin());
	fResolutions.push_back(std::move(resolution));
	return fResolutions.back().get();
}


SizedFace*
FontEngine::FaceFor(const BFont& font)
{
	if (fLastFace != nullptr && font == fLastFont) {
		fLastFace->lastUse = ++fUseCounter;
		return fLastFace;
	}

	font_family family;
	font_style style;
	font.GetFamilyAndStyle(&family, &style);
	const Resolution* resolution = Resolve(family, style, font.Face());
	if (!resolution->found) {
		ReportMissing("no font found for", family);
		return nullptr;
	}

	float size = font.Size();
	SizedFace* sized = nullptr;
	for (const auto& candidate : fFaces) {
		if (candidate->size == size && candidate->index == resolution->index
			&& candidate->path == resolution->path) {
			sized = candidate.get();
			break;
		}
	}

	if (sized == nullptr) {
		if (!StartFreeType()) {
			ReportMissing("cannot start FreeType for", family);
			return nullptr;
		}
		FT_Face face = nullptr;
		if (FT_New_Face(fLibrary.get(), resolution->path.c_str(),
				resolution->index, &face)
			!= 0) {
			ReportMissing("cannot open font file", resolution->path.c_str());
			return nullptr;
		}
		auto entry = std::make_unique<SizedFace>();
		entry->face.reset(face);
		entry->path = resolution->path;
		entry->index = resolution->index;
		entry->size = size;
		if (FT_IS_SCALABLE(face)) {
			FT_Set_Char_Size(face, 0, std::lround(size * 64.0f), 72, 72);
		} else if (face->num_fixed_sizes > 0) {
			// A bitmap font offers only its own sizes: take the nearest.
			int best = 0;
			for (int i = 1; i < face->num_fixed_sizes; i++) {
				if (std::fabs(face->available_sizes[i].y_ppem / 64.0f - size)
					< std::fabs(
						face->available_sizes[best].y_ppem / 64.0f - size))
					best = i;
			}
			FT_Select_Size(face, best);
		}

		if (fFaces.size() >= kMaxFaces) {
			auto oldest = std::min_element(fFaces.begin(), fFaces.end(),
				[](const auto& a, const auto& b) {
					return a->lastUse < b->lastUse;
				});
			fFaces.erase(oldest);
			fLastFace = nullptr;
		}
		fFaces.push_back(std::move(entry));
		sized = fFaces.back().get();
	}

	sized->lastUse = ++fUseCounter;
	fLastFont = font;
	fLastFace = sized;
	return sized;
}


GlyphAdvance
FontEngine::Advance(SizedFace& sized, uint32 character)
{
	if (character < 128 && sized.asciiAdvances[character] != kUnknownAdvance)
		return { sized.asciiGlyphs[character], sized.asciiAdvances[character] };
	if (character >= 128) {
		auto found = sized.otherAdvances.find(character);
		if (found != sized.otherAdvances.end())
			return found->second;
	}

	FT_Face face = sized.face.get();
	GlyphAdvance result;
	result.glyph = FT_Get_Char_Index(face, character);
	// Unhinted advances: fractional, and proportional to the size, so that
	// a layout scales smoothly and sums stay exact.
	if (FT_Get_Advance(face, result.glyph, FT_LOAD_NO_HINTING, &result.advance)
		!= 0)
		result.advance = 0;

	if (character < 128) {
		sized.asciiGlyphs[character] = result.glyph;
		sized.asciiAdvances[character] = result.advance;
	} else {
		if (sized.otherAdvances.size() >= kMaxOtherAdvances)
			sized.otherAdvances.clear();
		sized.otherAdvances.emplace(character, result);
	}
	return result;
}


const RenderedGlyph*
FontEngine::Render(SizedFace& sized, FT_UInt glyph)
{
	bool cache = sized.size <= kMaxCachedGlyphSize;
	if (cache) {
		auto found = sized.glyphs.find(glyph);
		if (found != sized.glyphs.end())
			return &found->second;
	}

	FT_Face face = sized.face.get();
	if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
		return nullptr;
	const FT_Bitmap& bitmap = face->glyph->bitmap;
	if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY
		&& bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
		return nullptr;

	RenderedGlyph& rendered = cache ? sized.glyphs[glyph] : fScratch;
	rendered.left = face->glyph->bitmap_left;
	rendered.top = face->glyph->bitmap_top;
	rendered.width = static_cast<int32>(bitmap.width);
	rendered.height = static_cast<int32>(bitmap.rows);
	rendered.alpha.assign(static_cast<size_t>(rendered.width) * rendered.height,
		0);

	bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
	int32 maxGray = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
	for (int32 row = 0; row < rendered.height; row++) {
		// The pitch is negative for bitmaps stored bottom row first.
		const uint8* source = bitmap.buffer
			+ static_cast<ptrdiff_t>(bitmap.pitch) * row;
		if (bitmap.pitch < 0)
			source -= static_cast<ptrdiff_t>(bitmap.pitch)
				* (rendered.height - 1);
		uint8* dest = rendered.alpha.data()
			+ static_cast<size_t>(row) * rendered.width;
		for (int32 column = 0; column < rendered.width; column++) {
			if (mono) {
				bool set = (source[column >> 3] & (0x80 >> (column & 7))) != 0;
				dest[column] = set ? 255 : 0;
			} else if (maxGray == 255) {
				dest[column] = source[column];
			} else {
				dest[column] = static_cast<uint8>(
					std::min<int32>(source[column], maxGray) * 255 / maxGray);
			}
		}
	}
	return &rendered;
}


float
FontEngine::StringWidth(const BFont& font, const char* text, int32 length)
{
	if (text == nullptr || length <= 0)
		return 0.0f;

	std::lock_guard<std::mutex> locker(fLock);
	SizedFace* sized = FaceFor(font);
	if (sized == nullptr)
		return 0.0f;

	// Summed in fixed point so that the width of a string is exactly the
	// sum of the widths of its parts.
	int64 total = 0;
	ForEachCharacter(text, length,
		[&](uint32 character) { total += Advance(*sized, character).advance; });
	return static_cast<float>(total / 65536.0);
}


void
FontEngine::GetHeight(const BFont& font, font_height* height)
{
	*height = font_height{ 0.0f, 0.0f, 0.0f };

	std::lock_guard<std::mutex> locker(fLock);
	SizedFace* sized = FaceFor(font);
	if (sized == nullptr)
		return;

	FT_Face face = sized->face.get();
	if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
		// From the design units rather than FreeType's rounded pixel
		// metrics, so that heights are as fractional as widths.
		double scale = static_cast<double>(sized->size) / face->units_per_EM;
		double lineGap = face->height - (face->ascender - face->descender);
		height->ascent = static_cast<float>(face->ascender * scale);
		height->descent = static_cast<float>(-face->descender * scale);
		height->leading = static_cast<float>(std::max(0.0, lineGap) * scale);
	} else if (face->size != nullptr) {
		const FT_Size_Metrics& metrics = face->size->metrics;
		height->ascent = metrics.ascender / 64.0f;
		height->descent = -metrics.descender / 64.0f;
		height->leading = std::max(0.0f,
			(metrics.height - (metrics.ascender - metrics.descender)) / 64.0f);
	}
}


void
FontEngine::RenderString(const BFont& font, const char* text, int32 length,
	float x, float baselineY,
	const std::function<void(const GlyphCoverage&)>& sink)
{
	if (text == nullptr || length <= 0 || !sink || !std::isfinite(x)
		|| !std::isfinite(baselineY) || std::fabs(x) > kMaxCoordinate
		|| std::fabs(baselineY) > kMaxCoordinate)
		return;

	std::lock_guard<std::mutex> locker(fLock);
	SizedFace* sized = FaceFor(font);
	if (sized == nullptr)
		return;

	// The pen moves by the same advances StringWidth adds up, so text ends
	// where its measured width says; each glyph sits on the nearest pixel.
	const int32 baseline = static_cast<int32>(std::floor(baselineY + 0.5));
	int64 pen = std::llround(static_cast<double>(x) * 65536.0);
	ForEachCharacter(text, length, [&](uint32 character) {
		double penX = pen / 65536.0;
		if (std::fabs(penX) > kMaxCoordinate)
			return;
		GlyphAdvance advance = Advance(*sized, character);
		pen += advance.advance;

		const RenderedGlyph* rendered = Render(*sized, advance.glyph);
		if (rendered == nullptr || rendered->width <= 0
			|| rendered->height <= 0)
			return;
		GlyphCoverage coverage;
		coverage.left = static_cast<int32>(std::floor(penX + 0.5))
			+ rendered->left;
		coverage.top = baseline - rendered->top;
		coverage.width = rendered->width;
		coverage.height = rendered->height;
		coverage.pitch = rendered->width;
		coverage.alpha = rendered->alpha.data();
		sink(coverage);
	});
}

} // namespace


namespace {

float
StringWidth(const BFont& font, const char* text, int32 length)
{
	return Engine().StringWidth(font, text, length);
}


void
GetHeight(const BFont& font, font_height* height)
{
	Engine().GetHeight(font, height);
}


void
RenderString(const BFont& font, const char* text, int32 length, float x,
	float baselineY, const std::function<void(const GlyphCoverage&)>& sink)
{
	Engine().RenderString(font, text, length, x, baselineY, sink);
}


void
Release(bool endFontconfig)
{
	// Faces go before their library, and the configuration with its
	// caches and the font files it maps, as the members are declared.
	delete sEngine;
	sEngine = nullptr;
	// What fontconfig keeps for the whole process (its cache list, its
	// tables) would be lost with the library's data when the module is
	// unloaded: it is freed here, unless others in the process use it.
	if (endFontconfig)
		FcFini();
}


const FontEngineModule kModule = { StringWidth, GetHeight, RenderString,
	Release };

} // namespace

} // namespace BPrivate


extern "C" const BPrivate::FontEngineModule*
be_font_engine_module()
{
	return &BPrivate::kModule;
}
