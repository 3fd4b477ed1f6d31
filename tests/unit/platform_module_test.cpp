// The font engine and the PNG writer are loaded the first time they are
// used: a process that has measured no text maps neither the engine nor
// FreeType and fontconfig, one that has written no PNG neither the writer
// nor libpng; the first use loads them and works. A module is loaded from
// the file that was open since libbe was loaded, whatever lies at its path
// later, and only when it is of the same build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <Bitmap.h>
#include <Font.h>

#include "PlatformModule.h"
#include "PngWriter.h"
#include "ProcessRunner.h"
#include "WindowResources.h"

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


// Whether a descriptor of this process is open on the file `path`.
bool
HeldOpen(const std::string& path)
{
	std::error_code error;
	for (const auto& entry :
		std::filesystem::directory_iterator("/proc/self/fd", error)) {
		if (std::filesystem::read_symlink(entry.path(), error) == path)
			return true;
	}
	return false;
}


// Runs in a child of its own, where nothing has been used yet. The first
// of `libraries` is the module: its file is open from the start, until it
// is loaded.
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
	const std::string module = std::string(BUILD_BIN_DIR) + "/" + libraries[0];
	if (!HeldOpen(module)) {
		fprintf(stderr, "%s not open from the start\n", module.c_str());
		exit(4);
	}
	if (!use()) {
		fprintf(stderr, "the first use failed\n");
		exit(2);
	}
	// Kept, for the module to be loaded again from the same file after an
	// unload.
	if (!HeldOpen(module)) {
		fprintf(stderr, "%s closed once loaded\n", module.c_str());
		exit(5);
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


// Once the last window has gone, the font engine is unmapped with FreeType
// and fontconfig, and text measures as before when it is next needed.
void
ReleaseAndLoadAgain()
{
	const std::vector<std::string> libraries = { "libbe_fonts.so",
		"libfreetype", "libfontconfig" };
	auto all = [&](bool mapped) {
		return std::all_of(libraries.begin(), libraries.end(),
			[&](const std::string& name) { return Mapped(name) == mapped; });
	};
	BFont font;
	float width = font.StringWidth("Preferences");
	if (width <= 0 || !all(true))
		exit(1);
	BPrivate::ReleaseWindowResources();
	if (!all(false))
		exit(2);
	// Released twice, or with nothing loaded: nothing happens.
	BPrivate::ReleaseWindowResources();
	if (font.StringWidth("Preferences") != width || !all(true))
		exit(3);
	exit(0);
}


TEST(PlatformModules, FontEngineUnloadedAfterWindowsAndLoadedAgain)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(ReleaseAndLoadAgain(), testing::ExitedWithCode(0), "");
}


namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kPng = "libbe_png.so";
const std::string kBuiltPng = std::string(BUILD_BIN_DIR) + "/" + kPng;


std::string
StampOf(const std::string& path)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return std::string();
	std::string stamp = BPrivate::ReadBuildStamp(fd);
	close(fd);
	return stamp;
}


// The module's bytes with its stamp changed: the same code, of another
// build.
std::string
Restamped(const std::string& bytes, const std::string& stamp)
{
	std::string foreign = bytes;
	size_t at = foreign.find(stamp);
	if (at == std::string::npos)
		return std::string();
	foreign.replace(at, stamp.size(), std::string(stamp.size(), 'f'));
	return foreign;
}


bool
WritesPng(void* entry, const std::string& path)
{
	using Entry = BPrivate::PngWriterFunction (*)();
	if (entry == nullptr)
		return false;
	BPrivate::PngWriterFunction write = reinterpret_cast<Entry>(entry)();
	BBitmap bitmap(BRect(0, 0, 3, 3), B_RGB32);
	return write != nullptr && write(bitmap, path.c_str()) == B_OK
		&& ReadFile(path).compare(1, 3, "PNG") == 0;
}

} // namespace


TEST(PlatformModules, LoadTheFileOpenedAtStartWhateverLiesAtItsPathLater)
{
	const std::string build = StampOf(kBuiltPng);
	ASSERT_EQ(build.size(), 16u) << kBuiltPng << " carries no stamp";
	const std::string bytes = ReadFile(kBuiltPng);
	TempDir dir;
	const std::string path = dir.Path() + "/" + kPng;
	WriteFile(path, bytes);

	BPrivate::ModuleDirectory modules(dir.Path() + "/", { kPng }, build);
	// An upgrade renames another file over it; a purge removes it.
	WriteFile(path + ".new", "not the module it was\n");
	ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
	void* entry = modules.Load(kPng.c_str(), BPrivate::kPngWriterModuleEntry);
	unlink(path.c_str());
	EXPECT_TRUE(WritesPng(entry, dir.Path() + "/out.png"));
	// Loaded once; the next call answers from the same module.
	EXPECT_EQ(modules.Load(kPng.c_str(), BPrivate::kPngWriterModuleEntry),
		entry);
}


TEST(PlatformModules, RefuseWhatIsNotAModuleOfThisBuildInOneLine)
{
	const std::string build = StampOf(kBuiltPng);
	ASSERT_FALSE(build.empty());
	const std::string bytes = ReadFile(kBuiltPng);

	struct Case {
		const char* name;
		std::string atStart; // the file when the directory is opened
		const char* file;
		const char* says;
	};
	const Case cases[] = {
		{ "another build", Restamped(bytes, build), "libbe_png.so",
			"is of another build" },
		{ "no module", "#!/bin/sh\n", "libbe_png.so", "no build stamp" },
		{ "put there after the start", "", "libbe_png.so",
			"could not be opened when the process started" },
		{ "not one of the modules", bytes, "libother.so", "no module of" },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		TempDir dir;
		const std::string path = dir.Path() + "/" + test.file;
		if (!test.atStart.empty())
			WriteFile(path, test.atStart);
		BPrivate::ModuleDirectory modules(dir.Path() + "/", { kPng }, build);
		if (test.atStart.empty())
			WriteFile(path, bytes);

		testing::internal::CaptureStderr();
		void* entry = modules.Load(test.file, BPrivate::kPngWriterModuleEntry);
		void* again = modules.Load(test.file, BPrivate::kPngWriterModuleEntry);
		std::string said = testing::internal::GetCapturedStderr();
		EXPECT_EQ(entry, nullptr);
		EXPECT_EQ(again, nullptr);
		EXPECT_NE(said.find(test.says), std::string::npos) << said;
		if (std::string(test.file) == kPng) {
			// Said once, on one line; none of its code ran, nothing of it
			// is mapped.
			EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
			EXPECT_FALSE(Mapped(path)) << path;
		}
	}
}
