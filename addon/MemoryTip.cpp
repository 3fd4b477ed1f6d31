#include "MemoryTip.h"

#include <stdio.h>

static const uint64 kMebibyte = 1024 * 1024;
static const uint64 kGibibyte = 1024 * kMebibyte;


// Amounts past this many bytes (64 PiB) are shown as this many: the
// arithmetic below then stays within 64 bits.
static const uint64 kLargestAmount = (uint64)1 << 56;


static uint64
rounded(uint64 value, uint64 unit)
{
	return (value + unit / 2) / unit;
}


// The unit and precision follow what the amount rounds to, so that
// 1023.99 MiB shows as "1.0 GiB", never as "1024 MiB", and 99.97 GiB as
// "100 GiB", never as "100.0 GiB".
static memory_amount
shown_amount(uint64 bytes)
{
	if (bytes > kLargestAmount)
		bytes = kLargestAmount;

	memory_amount amount;
	amount.gibibytes = rounded(bytes, kMebibyte) >= 1024;
	uint64 unit = amount.gibibytes ? kGibibyte : kMebibyte;
	uint64 tenths = rounded(bytes * 10, unit);
	amount.tenths = tenths < 1000;
	amount.value = amount.tenths ? tenths : rounded(bytes, unit);
	return amount;
}


void
compute_memory_tip(uint64 totalBytes, uint64 usedBytes, memory_tip* tip)
{
	if (totalBytes > kLargestAmount)
		totalBytes = kLargestAmount;
	if (usedBytes > totalBytes)
		usedBytes = totalBytes;

	tip->used = shown_amount(usedBytes);
	tip->total = shown_amount(totalBytes);
	tip->available = shown_amount(totalBytes - usedBytes);

	int32 percent = 0;
	if (totalBytes > 0) {
		// Exact: both are at most 2^56, so 200 times either fits.
		percent = (int32)((usedBytes * 200 + totalBytes) / (totalBytes * 2));
		if (percent == 0 && usedBytes > 0)
			percent = 1;
		if (percent == 100 && usedBytes < totalBytes)
			percent = 99;
	}
	tip->percent = percent;
}


static bool
same_amount(const memory_amount& a, const memory_amount& b)
{
	return a.value == b.value && a.tenths == b.tenths
		&& a.gibibytes == b.gibibytes;
}


bool
same_memory_tip(const memory_tip& a, const memory_tip& b)
{
	return same_amount(a.used, b.used) && same_amount(a.total, b.total)
		&& same_amount(a.available, b.available) && a.percent == b.percent;
}


static void
format_amount(const memory_amount& amount, char* text, size_t size)
{
	const char* unit = amount.gibibytes ? "GiB" : "MiB";
	if (amount.tenths) {
		snprintf(text, size, "%llu.%llu %s",
			(unsigned long long)(amount.value / 10),
			(unsigned long long)(amount.value % 10), unit);
	} else
		snprintf(text, size, "%llu %s", (unsigned long long)amount.value, unit);
}


void
format_memory_tip(const memory_tip& tip, char* text, size_t size)
{
	if (text == NULL || size == 0)
		return;

	char used[32];
	char total[32];
	char available[32];
	format_amount(tip.used, used, sizeof(used));
	format_amount(tip.total, total, sizeof(total));
	format_amount(tip.available, available, sizeof(available));
	snprintf(text, size, "Memory in use: %s of %s (%d%%)\n%s available", used,
		total, (int)tip.percent, available);
}
