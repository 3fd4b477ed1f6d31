// The meter's tool tip: the text for a table of samples, and the tip a tick
// sets from the sample it paints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <Bitmap.h>
#include <Message.h>
#include <OS.h>
#include <View.h>

#include "MemoryTip.h"
#include "QMView.h"

extern "C" BView* instantiate_deskbar_item();

namespace {

const uint64 kKiB = 1024;
const uint64 kMiB = 1024 * kKiB;
const uint64 kGiB = 1024 * kMiB;

std::string
TipText(uint64 total, uint64 used)
{
	memory_tip tip;
	compute_memory_tip(total, used, &tip);
	char text[128];
	format_memory_tip(tip, text, sizeof(text));
	return text;
}

} // namespace


TEST(MemoryTip, TextForSamples)
{
	struct Row {
		uint64 total;
		uint64 used;
		const char* text;
	};
	const Row kRows[] = {
		{ 156 * kGiB / 10, 52 * kGiB / 10,
			"Memory in use: 5.2 GiB of 15.6 GiB (33%)\n10.4 GiB available" },
		// Nothing and all of it; a sliver either way is not 0% or 100%.
		{ 8 * kGiB, 0,
			"Memory in use: 0.0 MiB of 8.0 GiB (0%)\n8.0 GiB available" },
		{ 8 * kGiB, 8 * kGiB,
			"Memory in use: 8.0 GiB of 8.0 GiB (100%)\n0.0 MiB available" },
		{ 8 * kGiB, 1 * kMiB,
			"Memory in use: 1.0 MiB of 8.0 GiB (1%)\n8.0 GiB available" },
		{ 8 * kGiB, 8 * kGiB - 1 * kMiB,
			"Memory in use: 8.0 GiB of 8.0 GiB (99%)\n1.0 MiB available" },
		// More in use than there is counts as all of it.
		{ 4 * kGiB, 5 * kGiB,
			"Memory in use: 4.0 GiB of 4.0 GiB (100%)\n0.0 MiB available" },
		// One decimal under 100 of the unit, and the unit by what the
		// amount rounds to: 99.94 and 99.96 MiB, just under 1 GiB, 99.94
		// and 99.96 GiB.
		{ 4 * kGiB, 99 * kMiB + 963 * kKiB,
			"Memory in use: 99.9 MiB of 4.0 GiB (2%)\n3.9 GiB available" },
		{ 4 * kGiB, 99 * kMiB + 983 * kKiB,
			"Memory in use: 100 MiB of 4.0 GiB (2%)\n3.9 GiB available" },
		{ 4 * kGiB, 1023 * kMiB + 400 * kKiB,
			"Memory in use: 1023 MiB of 4.0 GiB (25%)\n3.0 GiB available" },
		{ 4 * kGiB, 1023 * kMiB + 600 * kKiB,
			"Memory in use: 1.0 GiB of 4.0 GiB (25%)\n3.0 GiB available" },
		{ 128 * kGiB, 99 * kGiB + 963 * kMiB,
			"Memory in use: 99.9 GiB of 128 GiB (78%)\n28.1 GiB available" },
		{ 128 * kGiB, 99 * kGiB + 983 * kMiB,
			"Memory in use: 100 GiB of 128 GiB (78%)\n28.0 GiB available" },
		// Halves round up: 5.25 and 14.75 GiB, 33.5%.
		{ 20 * kGiB, 21 * kGiB / 4,
			"Memory in use: 5.3 GiB of 20.0 GiB (26%)\n14.8 GiB available" },
		{ 200 * kMiB, 67 * kMiB,
			"Memory in use: 67.0 MiB of 200 MiB (34%)\n133 MiB available" },
		// Past any machine's memory (64 PiB and up), a defined text with
		// no overflow in between.
		{ ~(uint64)0, ~(uint64)0 / 2,
			"Memory in use: 67108864 GiB of 67108864 GiB (100%)\n"
			"0.0 MiB available" },
	};
	for (const Row& row : kRows) {
		EXPECT_EQ(TipText(row.total, row.used), row.text)
			<< row.total << " / " << row.used;
	}
}


TEST(MemoryTip, TickSetsTheTipOfTheSampleItPaints)
{
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32, true);
	BView* view = instantiate_deskbar_item();
	bitmap.Lock();
	bitmap.AddChild(view);
	EXPECT_EQ(view->ToolTipText(), nullptr);

	// Memory may move between the tick and the reads around it.
	auto predicted = [] {
		system_info info;
		EXPECT_EQ(get_system_info(&info), B_OK);
		uint64 page = (uint64)sysconf(_SC_PAGESIZE);
		return TipText(info.max_pages * page, info.used_pages * page);
	};
	std::string before = predicted();
	BMessage tick(MSG_SAMPLE);
	view->MessageReceived(&tick);
	std::string after = predicted();
	ASSERT_NE(view->ToolTipText(), nullptr);
	std::string tip = view->ToolTipText();
	EXPECT_TRUE(tip == before || tip == after) << tip << "\npredicted\n"
											   << before << "\nor\n"
											   << after;
	bitmap.Unlock();
}
