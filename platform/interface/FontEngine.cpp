// libbe's side of the font engine: the calls of FontEngine.h, answered by
// the engine module once it is loaded on first use, until
// FontReleaseEngine unloads it again.
#include "FontEngine.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "PlatformModule.h"

namespace BPrivate {

namespace {

// Every call into the module holds sLock, so that the module cannot be
// unloaded under a call. The engine serializes its calls on a lock of its
// own anyway, so this costs no concurrency.
std::mutex sLock;
const FontEngineModule* sModule = nullptr; // guarded by sLock
// Tried since the last release: a module that failed is not tried again.
bool sTried = false; // guarded by sLock
// Whether fontconfig was in the process already when the module was last
// loaded: then something else uses it too, and its process-wide state is
// not the engine's to end.
bool sFontconfigShared = false; // guarded by sLock


bool
FontconfigLoaded()
{
	void* library = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
	if (library != nullptr)
		dlclose(library);
	return library != nullptr;
}


// The module, loaded now if need be; null when it cannot be loaded (said
// once, by the loader, which then refuses quietly). Called with sLock held.
const FontEngineModule*
Module()
{
	if (!sTried) {
		sTried = true;
		sFontconfigShared = FontconfigLoaded();
		using Entry = const FontEngineModule* (*)();
		auto entry = reinterpret_cast<Entry>(
			LoadPlatformModule(kFontEngineModuleFile, kFontEngineModuleEntry));
		sModule = entry != nullptr ? entry() : nullptr;
	}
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
	std::lock_guard lock(sLock);
	const FontEngineModule* module = Module();
	return module != nullptr ? module->stringWidth(font, text, length) : 0;
}


void
FontGetHeight(const BFont& font, font_height* height)
{
	if (height == nullptr)
		return;
	std::lock_guard lock(sLock);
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
	std::lock_guard lock(sLock);
	const FontEngineModule* module = Module();
	if (module != nullptr)
		module->renderString(font, text, length, x, baselineY, sink);
}


void
FontReleaseEngine()
{
	std::lock_guard lock(sLock);
	if (sModule == nullptr)
		return;
	sTried = false;
	sModule->release(!sFontconfigShared);
	sModule = nullptr;
	UnloadPlatformModule(kFontEngineModuleFile);
}

} // namespace BPrivate
