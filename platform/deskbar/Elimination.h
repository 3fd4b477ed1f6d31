/*
 * Finding the item that ends the service when nothing points at it: the
 * service ends soon after each start, and no crash or hang names an item
 * (a kill from outside, a crash no handler could catch). An end or two is
 * no reason to hold anything back. From the third in a row on, each start
 * holds a few items back, the meter last of all: an item held back in a
 * start that ended the same way is cleared; a start that runs past its
 * first stretch with items held back has the cause among them, and those
 * are halved until one is left, which is then quarantined. When every item
 * is cleared the cause is not an item, and all are loaded again, so that
 * the search never holds items back for good.
 *
 * Pure: the journal keeps the state between starts.
 */
#ifndef ELIMINATION_H
#define ELIMINATION_H

#include <string>
#include <vector>

#include "CrashJournal.h"

struct EliminationCandidate {
	std::string key;
	bool meter = false;
	int64 added = 0;
};

struct EliminationStep {
	EliminationState state; // to keep for the start after this one
	std::vector<std::string> hold;
	std::string found; // the key found to be the cause, if any
	bool gaveUp = false;
};

// Ends in a row before the search begins: more than one, so that a kill
// from outside now and then holds nothing back.
static const int kEndsBeforeElimination = 3;
// Items held back at once when the search begins.
static const int kFirstGroup = 2;

// running: the items this start would load, in tray order.
EliminationStep NextElimination(const EliminationState& last,
	CrashJournal::LastRun lastRun,
	const std::vector<EliminationCandidate>& running);

#endif // ELIMINATION_H
