// What a change of the meter's picture costs in the status notifier
// surface's own code: taking the changed drawn pixels into the pixmaps of
// every size hosts are offered. The whole bar changing (a new colour) and
// the usual change (the used part grows by a row) beside the sizes of old
// (16 and 32 only). And the item's icon theme written for a change, in a
// directory of the bench's own (QM_BENCH_DIR, or /dev/shm as a runtime
// directory in memory would be): with no host reading it (one size
// written, once past the first changes, at which all are), and with a
// host that reads it at 22 after each change, as a panel does (its
// reading not timed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ItemIconTheme.h"
#include "ItemPixmap.h"

using BPrivate::ItemPixmap;
using BPrivate::kItemPixmapSizes;
using BPrivate::PixelArea;

namespace {

constexpr int32_t kWidth = 9;
constexpr int32_t kHeight = 16;


std::vector<ItemPixmap>
LaidOut(std::vector<int32_t> sizes)
{
	std::vector<ItemPixmap> pixmaps(sizes.size());
	for (size_t i = 0; i < sizes.size(); i++)
		pixmaps[i].LayOut(sizes[i], kWidth, kHeight, 1);
	return pixmaps;
}


void
Convert(benchmark::State& state, std::vector<int32_t> sizes, PixelArea changed)
{
	std::vector<uint32_t> pixels(kWidth * kHeight, 0x202040);
	std::vector<ItemPixmap> pixmaps = LaidOut(sizes);
	uint32_t colour = 0;
	for (auto _ : state) {
		pixels[changed.top * kWidth + changed.left] = colour++;
		for (ItemPixmap& pixmap : pixmaps)
			pixmap.Convert(pixels.data(), kWidth, changed);
		benchmark::DoNotOptimize(pixmaps.front().Bytes().data());
	}
}


std::vector<int32_t>
AllSizes()
{
	return std::vector<int32_t>(std::begin(kItemPixmapSizes),
		std::end(kItemPixmapSizes));
}


void
WholeBarEverySize(benchmark::State& state)
{
	Convert(state, AllSizes(), { 0, 0, kWidth, kHeight });
}


void
OneRowEverySize(benchmark::State& state)
{
	Convert(state, AllSizes(), { 1, 7, kWidth - 1, 8 });
}


void
WholeBarTwoSizes(benchmark::State& state)
{
	Convert(state, { 16, 32 }, { 0, 0, kWidth, kHeight });
}


// A host's reading of the icon at `size`.
void
ReadIcon(const BPrivate::ItemIconTheme& theme, int32_t size)
{
	std::string side = std::to_string(size);
	std::string path = theme.Path() + "/hicolor/" + side + "x" + side + "/apps/"
		+ theme.Name() + ".png";
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	char bytes[4096];
	while (read(fd, bytes, sizeof(bytes)) > 0) {
	}
	close(fd);
}


void
ThemeWrite(benchmark::State& state, PixelArea changed, int32_t hostSize = 0)
{
	const char* base = getenv("QM_BENCH_DIR");
	std::string directory = std::string(base != nullptr ? base : "/dev/shm")
		+ "/qm-theme-bench-" + std::to_string(getpid());
	if (mkdir(directory.c_str(), 0700) != 0) {
		state.SkipWithError("no directory for the theme");
		return;
	}
	std::vector<uint32_t> pixels(kWidth * kHeight, 0x202040);
	uint32_t colour = 0;
	{
		BPrivate::ItemIconTheme theme;
		std::string error;
		if (!theme.Open(directory, 1, &error)) {
			state.SkipWithError(error.c_str());
			rmdir(directory.c_str());
			return;
		}
		theme.LayOut(kWidth, kHeight, 1);
		for (auto _ : state) {
			pixels[changed.top * kWidth + changed.left] = colour++;
			if (!theme.Write(pixels.data(), kWidth, changed)) {
				state.SkipWithError("the theme was not written");
				break;
			}
			if (hostSize != 0) {
				state.PauseTiming();
				ReadIcon(theme, hostSize);
				state.ResumeTiming();
			}
		}
	}
	std::string themes = directory + "/deskbar-icons";
	rmdir(themes.c_str());
	rmdir(directory.c_str());
}


void
ThemeWholeBar(benchmark::State& state)
{
	ThemeWrite(state, { 0, 0, kWidth, kHeight });
}


void
ThemeOneRow(benchmark::State& state)
{
	ThemeWrite(state, { 1, 7, kWidth - 1, 8 });
}


void
ThemeOneRowHostAt22(benchmark::State& state)
{
	ThemeWrite(state, { 1, 7, kWidth - 1, 8 }, 22);
}

} // namespace

BENCHMARK(ThemeWholeBar);
BENCHMARK(ThemeOneRow);
BENCHMARK(ThemeOneRowHostAt22);
BENCHMARK(WholeBarEverySize);
BENCHMARK(OneRowEverySize);
BENCHMARK(WholeBarTwoSizes);
