// Counts how often the platform's waiting threads wake: a looper's thread
// each time it returns from waiting on its queue (for a message, a runner's
// due time or a quit), the display's thread each time it returns from its
// poll. A test reads the counts around some work to see which threads the
// work woke: a tick should wake its window's thread and no other.
//
// Counting costs one relaxed increment of the waking thread's own counter.
#ifndef _PRIVATE_THREAD_WAKES_H
#define _PRIVATE_THREAD_WAKES_H

#include <map>

#include <OS.h>

namespace BPrivate {

// Called by a thread that has just woken from one of the waits above.
void CountWake();

// Wake-ups so far of every thread that has counted one and still runs,
// by thread.
std::map<thread_id, int64> ThreadWakeCounts();

} // namespace BPrivate

#endif // _PRIVATE_THREAD_WAKES_H
