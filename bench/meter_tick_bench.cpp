// What one tick of the meter costs: the sample, the four fills into the
// window's bitmap, and handing the result on to be shown. The view sits in
// a bitmap, as in a tray without a screen, and is driven in the bench's
// thread with the bitmap locked, as its window would.
#include <benchmark/benchmark.h>

#include <Bitmap.h>
#include <Message.h>
#include <OS.h>

#include "BarFills.h"
#include "QMView.h"

static void
BM_MeterTick(benchmark::State& state)
{
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32, true);
	QMView* meter = new QMView(BRect(0, 0, 8, 15), "Quillmoss Dud2002");
	bitmap.Lock();
	bitmap.AddChild(meter);
	BMessage tick(MSG_SAMPLE);
	for (auto _ : state)
		meter->MessageReceived(&tick);
	bitmap.RemoveChild(meter);
	bitmap.Unlock();
	delete meter;
}
BENCHMARK(BM_MeterTick);


static void
BM_ComputeFills(benchmark::State& state)
{
	const rgb_color frame = { 32, 32, 32, 255 }, idle = { 32, 32, 64, 255 },
					active = { 110, 180, 255, 255 };
	float usage = 0.0f;
	for (auto _ : state) {
		bar_fills fills;
		compute_bar_fills(BRect(0, 0, 8, 15), frame, idle, active, usage,
			&fills);
		benchmark::DoNotOptimize(fills);
		usage = usage > 1.0f ? 0.0f : usage + 0.001f;
	}
}
BENCHMARK(BM_ComputeFills);
