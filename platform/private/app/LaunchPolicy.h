// How many copies of a program may run at once is decided by the program's
// own "BEOS:APP_FLAGS" resource; the application object applies it as soon
// as it knows its signature, before it connects anywhere.
#ifndef _LAUNCH_POLICY_H
#define _LAUNCH_POLICY_H

#include <string>

#include <SupportDefs.h>

namespace BPrivate {

// The 32-bit "BEOS:APP_FLAGS" of an executable; B_NAME_NOT_FOUND when it has
// none, as programs built without resources do.
status_t ReadAppFlags(const char* executablePath, uint32* flags);

// When the running executable (/proc/self/exe) asks for single or exclusive
// launch and another process with the same signature already runs, prints
// "<signature> is already running" on stderr and ends this process with
// status 0 at once. Otherwise returns, holding the signature's lock for the
// life of the process. Calling it again for a signature already held here
// returns at once. Safe to call from any thread.
void ApplyLaunchPolicy(const char* signature);

// The lock file that ApplyLaunchPolicy takes for a signature: in
// $XDG_RUNTIME_DIR, or else in a directory of the user's own under /tmp,
// created 0700 when missing. Empty, with the reason in error, when no such
// directory can be had.
std::string LaunchLockPath(const char* signature, std::string* error);

} // namespace BPrivate

#endif // _LAUNCH_POLICY_H
