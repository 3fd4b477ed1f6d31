// The search for an item that ends the service with no evidence left, run
// over simulated starts: each start ends at once while the cause is
// loaded, and settles while it is held back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Elimination.h"

namespace {

using LastRun = CrashJournal::LastRun;

struct Outcome {
	std::string found;
	bool gaveUp = false;
	int starts = 0;
	bool meterHeldBesideOthers = false;
};

// Starts the service until the search ends, at most limit times. cause:
// the key whose loading ends a start, or "" for a cause outside the items.
Outcome
Search(const std::vector<EliminationCandidate>& items, const std::string& cause,
	int limit)
{
	Outcome outcome;
	EliminationState state;
	LastRun last = LastRun::kNone;
	std::vector<EliminationCandidate> running = items;
	for (; outcome.starts < limit; outcome.starts++) {
		EliminationStep step = NextElimination(state, last, running);
		state = step.state;
		if (!step.found.empty() || step.gaveUp) {
			outcome.found = step.found;
			outcome.gaveUp = step.gaveUp;
			return outcome;
		}
		auto held = [&step](const std::string& key) {
			return std::find(step.hold.begin(), step.hold.end(), key)
				!= step.hold.end();
		};
		const std::vector<std::string>& cleared = step.state.cleared;
		bool meterHeld = false, othersLoaded = false;
		for (const EliminationCandidate& item : running) {
			bool suspect = std::find(cleared.begin(), cleared.end(), item.key)
				== cleared.end();
			meterHeld = meterHeld || (item.meter && held(item.key));
			othersLoaded = othersLoaded
				|| (!item.meter && suspect && !held(item.key));
		}
		outcome.meterHeldBesideOthers = outcome.meterHeldBesideOthers
			|| (meterHeld && othersLoaded);
		bool ends = cause.empty() || !held(cause);
		last = ends ? LastRun::kUnexplained : LastRun::kSettled;
	}
	return outcome;
}

} // namespace


TEST(Elimination, FindsTheCauseAndOnlyIt)
{
	const std::vector<EliminationCandidate> tray = {
		{ "meter", true, 100 },
		{ "clock", false, 200 },
		{ "weather", false, 300 },
		{ "mail", false, 400 },
		{ "notes", false, 500 },
	};
	struct Case {
		std::string cause;
		std::string found;
		bool gaveUp;
	};
	const Case cases[] = {
		{ "notes", "notes", false }, // the newest, held back first
		{ "clock", "clock", false }, // the oldest of the others
		{ "weather", "weather", false },
		{ "meter", "meter", false }, // the last held back, and found
		{ "", "", true },            // not an item: all loaded again
	};
	for (const Case& each : cases) {
		SCOPED_TRACE(each.cause);
		Outcome outcome = Search(tray, each.cause, 40);
		EXPECT_EQ(outcome.found, each.found);
		EXPECT_EQ(outcome.gaveUp, each.gaveUp);
		EXPECT_LT(outcome.starts, 20);
		EXPECT_FALSE(outcome.meterHeldBesideOthers)
			<< "the meter is held back only once every other is cleared";
	}
}


TEST(Elimination, TwoEndsHoldNothingBackAndEvidenceEndsTheSearch)
{
	const std::vector<EliminationCandidate> tray = {
		{ "meter", true, 1 },
		{ "clock", false, 2 },
	};
	EliminationStep first = NextElimination(EliminationState(),
		LastRun::kUnexplained, tray);
	EXPECT_TRUE(first.hold.empty());
	// Ends with a clean stop between them are no run of ends.
	EliminationStep broken = NextElimination(
		NextElimination(first.state, LastRun::kNone, tray).state,
		LastRun::kUnexplained, tray);
	EXPECT_EQ(broken.state.unexplained, 1);
	EliminationStep again = NextElimination(first.state, LastRun::kUnexplained,
		tray);
	EXPECT_TRUE(again.hold.empty());
	EliminationStep second = NextElimination(again.state, LastRun::kUnexplained,
		tray);
	EXPECT_EQ(second.hold, std::vector<std::string>{ "clock" });

	// A clean stop before it settled tells nothing: the same again.
	EliminationStep quiet = NextElimination(second.state, LastRun::kNone, tray);
	EXPECT_EQ(quiet.hold, second.hold);

	// Evidence named an item: the search is over.
	EliminationStep blamed = NextElimination(quiet.state, LastRun::kBlamed,
		tray);
	EXPECT_TRUE(blamed.hold.empty());
	EXPECT_EQ(blamed.state.unexplained, 0);
	EXPECT_TRUE(blamed.found.empty());
}
