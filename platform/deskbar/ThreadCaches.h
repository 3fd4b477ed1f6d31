// The service's heap without glibc's per-thread caches.
//
// Each thread keeps a few freed chunks of every small size for itself
// (the tcache), and the heap counts them as in use: malloc_trim cannot
// give back a page that holds one. The service's threads live as long as
// it does, and a preferences window or a menu that was open fills their
// caches with chunks all over the part of the heap that window grew, which
// then stays resident after the window is gone (about 300 KiB after each
// close, and more over several). The service allocates little and never on
// a tick, so it does without the caches: glibc reads that from the
// environment only, so the service starts itself again with it once,
// before it does anything else.
//
// Main thread only, at the start of the program, before any other thread.
#ifndef _THREAD_CACHES_H
#define _THREAD_CACHES_H

#include <string>

namespace BPrivate {

// The GLIBC_TUNABLES value that `current` (null when unset) becomes for
// the caches to be off; empty when it already says how many chunks they
// keep, whether the user said so or the restart did.
std::string TunablesWithoutThreadCaches(const char* current);

// Runs this program again from its start, with the caches off, unless
// the environment already says what they are. Returns only when the
// program goes on as it is: nothing to do, or the restart failed (then
// the service runs with the caches, as it did before).
void RestartWithoutThreadCaches(char** argv);

} // namespace BPrivate

#endif // _THREAD_CACHES_H
