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
// QM_QUIT_GRACE_MS asks for (see ShorterTime.h).
bigtime_t Grace(bigtime_t standard);

void Arm(bigtime_t grace, std::function<void()> lastWords);
void Disarm();

} // namespace QuitWatchdog

#endif // QUIT_WATCHDOG_H
