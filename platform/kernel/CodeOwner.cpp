/*
 * Keeps a fixed table of which owner's code each marked thread is running and since when. A
 * CodeOwnerScope claims a slot for its thread on first use, writes the owner there and puts the
 * previous mark back when it ends, so scopes nest. CurrentCodeOwner() reads the calling thread's
 * slot and GetRunningCode() walks the whole table, both without a lock.
 */
#include "CodeOwner.h"

#include <atomic>

namespace {

// More threads than a tray host ever marks; one past it goes unmarked.
const size_t kSlots = 128;

struct Slot {
	std::atomic<bool> taken{ false };
	std::atomic<uint64> owner{ 0 };
	std::atomic<bigtime_t> since{ 0 };
};

Slot sSlots[kSlots];

// Read by a signal handler: initial-exec, so that reading it never makes
// the loader allocate.
__attribute__((tls_model("initial-exec"))) thread_local Slot* tSlot = nullptr;

// Gives the slot back when its thread ends.
struct SlotLease {
	~SlotLease()
	{
		if (tSlot == nullptr)
			return;
		// Cleared before the slot is released, so the next thread to claim it starts with no
		// owner.
		tSlot->owner.store(0, std::memory_order_relaxed);
		tSlot->taken.store(false, std::memory_order_release);
		tSlot = nullptr;
	}
};

Slot*
ThisThreadsSlot()
{
	if (tSlot != nullptr)
		return tSlot;
	for (Slot& slot : sSlots) {
		// Set anew for each slot, as a failed exchange overwrites it with true.
		bool free = false;
		if (slot.taken.compare_exchange_strong(free, true,
				std::memory_order_acquire)) {
			static thread_local SlotLease lease;
			(void)lease;
			tSlot = &slot;
			return tSlot;
		}
	}
	return nullptr;
}

} // namespace


BPrivate::CodeOwnerScope::CodeOwnerScope(uint64 owner) :
	fPrevious(0),
	fPreviousSince(0),
	fMarked(false)
{
	if (owner == 0)
		return;
	Slot* slot = ThisThreadsSlot();
	if (slot == nullptr)
		return;
	// With owner 9 marked inside 7, 7 and its start time are kept here and return when the inner
	// scope ends.
	fPrevious = slot->owner.load(std::memory_order_relaxed);
	fPreviousSince = slot->since.load(std::memory_order_relaxed);
	// The time goes first, so that whoever acquires the new owner also sees its time.
	slot->since.store(system_time(), std::memory_order_relaxed);
	slot->owner.store(owner, std::memory_order_release);
	fMarked = true;
}


BPrivate::CodeOwnerScope::~CodeOwnerScope()
{
	if (!fMarked || tSlot == nullptr)
		return;
	tSlot->owner.store(fPrevious, std::memory_order_release);
	tSlot->since.store(fPreviousSince, std::memory_order_relaxed);
}


uint64
BPrivate::CurrentCodeOwner()
{
	Slot* slot = tSlot;
	return slot != nullptr ? slot->owner.load(std::memory_order_acquire) : 0;
}


size_t
BPrivate::GetRunningCode(RunningCode* entries, size_t count)
{
	size_t filled = 0;
	for (Slot& slot : sSlots) {
		if (filled == count)
			break;
		if (!slot.taken.load(std::memory_order_acquire))
			continue;
		uint64 owner = slot.owner.load(std::memory_order_acquire);
		if (owner == 0)
			continue;
		entries[filled++] = RunningCode{ owner,
			slot.since.load(std::memory_order_relaxed) };
	}
	return filled;
}
