/*
 * The meter's tool tip as data: the figures of a sample as the tip shows
 * them (memory in use, the total and what is available, each in MiB or
 * GiB, and the share in use), then the text made of them. Computing the
 * figures is a few integer divisions, so the meter compares them at every
 * tick and makes the text only when they changed.
 */
#ifndef MEMORY_TIP_H
#define MEMORY_TIP_H

#include <SupportDefs.h>

// An amount as shown: in tenths of its unit while it shows under 100 of
// it, in whole units from there on.
struct memory_amount {
	uint64 value;
	bool tenths;
	bool gibibytes; // GiB, else MiB
};

struct memory_tip {
	memory_amount used;
	memory_amount total;
	memory_amount available;
	int32 percent;
};

// Used is clamped to the total. The share rounds to the nearest percent,
// but shows 0% only when nothing is used and 100% only when all of it is.
void compute_memory_tip(uint64 totalBytes, uint64 usedBytes, memory_tip* tip);

bool same_memory_tip(const memory_tip& a, const memory_tip& b);

// "Memory in use: 5.2 GiB of 15.6 GiB (33%)\n10.4 GiB available", cut to
// fit size bytes with its NUL.
void format_memory_tip(const memory_tip& tip, char* text, size_t size);

#endif // MEMORY_TIP_H
