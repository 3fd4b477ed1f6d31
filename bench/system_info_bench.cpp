// The costs a docked meter pays over and over: a memory sample four times a
// second, and the string widths that lay out its windows.
#include <Font.h>
#include <OS.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

void
BM_GetSystemInfo(benchmark::State& state)
{
	system_info info;
	for (auto _ : state) {
		status_t status = get_system_info(&info);
		benchmark::DoNotOptimize(status);
		benchmark::DoNotOptimize(info.used_pages);
	}
}
BENCHMARK(BM_GetSystemInfo);


void
BM_MemInfoReadFloor(benchmark::State& state)
{
	// The kernel's own cost of producing the file, which no parser can
	// undercut: what get_system_info adds is the difference.
	int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		state.SkipWithError("cannot open /proc/meminfo");
		return;
	}
	char buffer[4096];
	for (auto _ : state) {
		ssize_t bytes = pread(fd, buffer, sizeof(buffer), 0);
		benchmark::DoNotOptimize(bytes);
	}
	close(fd);
}
BENCHMARK(BM_MemInfoReadFloor);


void
BM_StringWidth(benchmark::State& state)
{
	// A label of the preferences window, measured as layout measures it.
	const char* label = "Width of icon:";
	be_plain_font->StringWidth(label);
	for (auto _ : state) {
		float width = be_plain_font->StringWidth(label);
		benchmark::DoNotOptimize(width);
	}
}
BENCHMARK(BM_StringWidth);


void
BM_StringWidthAlternatingFonts(benchmark::State& state)
{
	// Two fonts in turn defeat the engine's last-face shortcut and take the
	// lookup path.
	const char* label = "Width of icon:";
	be_plain_font->StringWidth(label);
	be_bold_font->StringWidth(label);
	for (auto _ : state) {
		float width = be_plain_font->StringWidth(label)
			+ be_bold_font->StringWidth(label);
		benchmark::DoNotOptimize(width);
	}
}
BENCHMARK(BM_StringWidthAlternatingFonts);

} // namespace
