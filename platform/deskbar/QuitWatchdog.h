/*
 * The promise that quitting works whatever an item does: once armed, if the
 * process is still there when the grace period ends, the last words run
 * (saving what is known) and the process ends on the spot. An item stuck in
 * its factory or its hook can delay a quit by the grace period, no more.
 *
 * Any thread may arm it (arming twice keeps the first deadline); Disarm,
 * called while the objects the last words use are still alive, makes sure
 * they never run after that.
 */
#ifndef QUIT_WATCHDOG_H
#define QUIT_WATCHDOG_H

#include <functional>

#include <SupportDefs.h>

namespace QuitWatchdog {

// The grace a quit gets: `standard`, or a shorter one that
// QM_QUIT_GRACE_MS asks for (whole milliseconds, at least 1), so that a
// test waiting out a stuck item need not wait the full time. The
// environment can only shorten it: a value that would lengthen it, or
// that is not a plain number, is ignored.
bigtime_t Grace(bigtime_t standard);

void Arm(bigtime_t grace, std::function<void()> lastWords);
void Disarm();

} // namespace QuitWatchdog

#endif // QUIT_WATCHDOG_H
