// libbe's side of the font engine: the calls of FontEngine.h, answered by
// the engine module once it is loaded on first use.
#include "FontEngine.h"

#include <cstring>

#include "PlatformModule.h"

namespace BPrivate {

namespace {

// Null when the module could not be loaded (said once, by the loader).
const FontEngineModule*
Module()
{
	using Entry = const FontEngineModule* (*)();
	static const FontEngineModule* sModule = [] {
		auto entry = reinterpret_cast<Entry>(
			LoadPlatformModule(kFontEngineModuleFile, kFontEngineModuleEntry));
		return entry != nullptr ? entry() : nullptr;
	}();
	return sModule;
}


bool
ContainsWord(const char* text, const char* word)
{
	return strcasestr(text, word) != nullptr;
}

} // namespace


uint16
FontFaceForStyle(const char* style)
{
	if (style == nullptr)
		return B_REGULAR_FACE;
	uint16 face = 0;
	if (ContainsWord(style, "bold"))
		face |= B_BOLD_FACE;
	if (ContainsWord(style, "italic") || ContainsWord(style, "oblique"))
		face |= B_ITALIC_FACE;
	return face != 0 ? face : static_cast<uint16>(B_REGULAR_FACE);
}


float
FontStringWidth(const BFont& font, const char* text, int32 length)
{
	const FontEngineModule* module = Module();
	return module != nullptr ? module->stringWidth(font, text, length) : 0;
}


void
FontGetHeight(const BFont& font, font_height* height)
{
	if (height == nullptr)
		return;
	const FontEngineModule* module = Module();
	if (module != nullptr)
		module->getHeight(font, height);
	else
		*height = font_height{ 0, 0, 0 };
}


void
FontRenderString(const BFont& font, const char* text, int32 length, float x,
	float baselineY, const std::function<void(const GlyphCoverage&)>& sink)
{
	const FontEngineModule* module = Module();
	if (module != nullptr)
		module->renderString(font, text, length, x, baselineY, sink);
}

} // namespace BPrivate
