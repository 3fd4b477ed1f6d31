// The font engine and the PNG writer are loaded the first time they are
// used: a process that has measured no text maps neither the engine nor
// FreeType and fontconfig, one that has written no PNG neither the writer
// nor libpng; the first use loads them and works.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <Bitmap.h>
#include <Font.h>

#include "PngWriter.h"

namespace {

bool
Mapped(const std::string& name)
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while (std::getline(maps, line)) {
		if (line.find(name) != std::string::npos)
			return true;
	}
	return false;
}


// Runs in a child of its own, where nothing has been used yet.
void
UseAndExit(const std::vector<std::string>& libraries,
	const std::function<bool()>& use)
{
	for (const std::string& library : libraries) {
		if (Mapped(library)) {
			fprintf(stderr, "%s mapped before first use\n", library.c_str());
			exit(1);
		}
	}
	if (!use()) {
		fprintf(stderr, "the first use failed\n");
		exit(2);
	}
	for (const std::string& library : libraries) {
		if (!Mapped(library)) {
			fprintf(stderr, "%s not mapped after first use\n", library.c_str());
			exit(3);
		}
	}
	exit(0);
}

} // namespace


TEST(PlatformModules, LoadedOnFirstUse)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");

	struct Case {
		const char* name;
		std::vector<std::string> libraries;
		std::function<bool()> use;
	};
	const Case cases[] = {
		{ "fonts", { "libbe_fonts.so", "libfreetype", "libfontconfig" },
			[] {
				BFont font;
				return font.StringWidth("Quit") > 0;
			} },
		{ "png", { "libbe_png.so", "libpng" },
			[] {
				char path[] = "/tmp/platform-module-XXXXXX";
				int fd = mkstemp(path);
				if (fd < 0)
					return false;
				close(fd);
				BBitmap bitmap(BRect(0, 0, 3, 3), B_RGB32);
				bool written = BPrivate::WritePng(bitmap, path) == B_OK;
				unlink(path);
				return written;
			} },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EXIT(UseAndExit(test.libraries, test.use),
			testing::ExitedWithCode(0), "");
	}
}
