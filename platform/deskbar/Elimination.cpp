#include "Elimination.h"

#include <algorithm>


static bool
contains(const std::vector<std::string>& keys, const std::string& key)
{
	return std::find(keys.begin(), keys.end(), key) != keys.end();
}


EliminationStep
NextElimination(const EliminationState& last, CrashJournal::LastRun lastRun,
	const std::vector<EliminationCandidate>& running)
{
	EliminationStep step;
	EliminationState& state = step.state;
	state = last;
	bool searching = last.unexplained >= kEndsBeforeElimination;

	switch (lastRun) {
		case CrashJournal::LastRun::kBlamed:
			// Evidence took over: the item it named is the cause.
			state = EliminationState();
			break;

		case CrashJournal::LastRun::kUnexplained:
			state.unexplained++;
			for (const std::string& key : last.held) {
				if (!contains(state.cleared, key))
					state.cleared.push_back(key);
			}
			break;

		case CrashJournal::LastRun::kSettled:
			if (!searching || last.held.empty()) {
				state = EliminationState();
				break;
			}
			if (last.held.size() == 1) {
				step.found = last.held[0];
				state = EliminationState();
				break;
			}
			// What ran is cleared; the cause is among those held back.
			for (const EliminationCandidate& item : running) {
				if (!contains(last.held, item.key)
					&& !contains(state.cleared, item.key))
					state.cleared.push_back(item.key);
			}
			state.group = std::max<int>(1, last.held.size() / 2);
			break;

		case CrashJournal::LastRun::kNone:
			// A clean stop before it settled, or an end before the restore
			// was done, breaks a run of ends; during a search it tells
			// nothing, and the same items are held back again.
			if (!searching)
				state = EliminationState();
			break;
	}
	state.held.clear();

	if (!step.found.empty() || state.unexplained < kEndsBeforeElimination)
		return step;

	// Held back first: the newest, the meter last.
	std::vector<EliminationCandidate> order;
	for (const EliminationCandidate& item : running) {
		if (!contains(state.cleared, item.key))
			order.push_back(item);
	}
	std::stable_sort(order.begin(), order.end(),
		[](const EliminationCandidate& a, const EliminationCandidate& b) {
			if (a.meter != b.meter)
				return !a.meter;
			return a.added > b.added;
		});
	if (order.empty()) {
		step.gaveUp = true;
		state = EliminationState();
		return step;
	}
	if (state.group <= 0)
		state.group = kFirstGroup;
	// The same ones again after a start that told nothing.
	if (lastRun == CrashJournal::LastRun::kNone && !last.held.empty()) {
		for (const EliminationCandidate& item : order) {
			if (contains(last.held, item.key))
				step.hold.push_back(item.key);
		}
	}
	// The meter is in no group with another: only once every other item
	// is cleared is it held back, alone.
	if (step.hold.empty()) {
		for (size_t i = 0; i < order.size() && (int)i < state.group; i++) {
			if (order[i].meter && i > 0)
				break;
			step.hold.push_back(order[i].key);
		}
	}
	state.held = step.hold;
	return step;
}
