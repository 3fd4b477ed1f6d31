// A million ticks through the whole path a tick takes in the tray: queued
// through a messenger, dispatched in the window's thread, sampled, painted
// and handed to the display. Reports the process's resident memory and
// open descriptors before and after, which should not move.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <Window.h>

#include "QMView.h"

namespace {

long
ResidentKiB()
{
	FILE* status = fopen("/proc/self/status", "r");
	char line[256];
	long kib = -1;
	while (status != NULL && fgets(line, sizeof(line), status) != NULL) {
		if (strncmp(line, "VmRSS:", 6) == 0)
			kib = strtol(line + 6, NULL, 10);
	}
	if (status != NULL)
		fclose(status);
	return kib;
}

int
OpenDescriptors()
{
	int count = 0;
	DIR* fds = opendir("/proc/self/fd");
	while (fds != NULL && readdir(fds) != NULL)
		count++;
	if (fds != NULL)
		closedir(fds);
	return count;
}

} // namespace


static void
BM_MillionTicks(benchmark::State& state)
{
	BWindow* window = new BWindow(BRect(0, 0, 8, 15), "soak", B_BORDERED_WINDOW,
		0);
	QMView* meter = new QMView(BRect(0, 0, 8, 15), "Quillmoss Dud2002");
	window->Lock();
	window->AddChild(meter);
	window->Unlock();
	window->Show();
	BMessenger target(meter);
	BMessage tick(MSG_SAMPLE);

	// Warm up, so that caches and first-use allocations are in place.
	for (int i = 0; i < 10000; i++)
		target.SendMessage(&tick);
	target.LockTarget();
	window->Unlock();
	long rssBefore = ResidentKiB();
	int fdsBefore = OpenDescriptors();

	for (auto _ : state) {
		while (target.SendMessage(&tick, NULL, B_INFINITE_TIMEOUT) != B_OK) {
		}
	}
	// Wait until the window has handled everything.
	target.LockTarget();
	window->Unlock();

	state.counters["rss_before_KiB"] = rssBefore;
	state.counters["rss_after_KiB"] = ResidentKiB();
	state.counters["fds_before"] = fdsBefore;
	state.counters["fds_after"] = OpenDescriptors();

	window->Lock();
	window->Quit();
}
BENCHMARK(BM_MillionTicks)->Iterations(1000000)->Unit(benchmark::kMicrosecond);
