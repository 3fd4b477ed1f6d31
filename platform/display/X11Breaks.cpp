#include "X11Breaks.h"

#include <signal.h>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace BPrivate {

namespace {

int
QuietIOError(::Display*)
{
	// The connection's exit handler comes next; whoever owns the
	// connection says what the break means.
	return 0;
}

} // namespace


void
SurviveBrokenConnections()
{
	XSetIOErrorHandler(QuietIOError);
	struct sigaction pipe = {};
	if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL)
		signal(SIGPIPE, SIG_IGN);
}


void
ResumeAfterBreak(::Display* connection)
{
	// Xlib takes the user lock (XLockDisplay's) for the exit it expects,
	// and lets go of the display's own lock, which the call that found the
	// break still holds and lets go of again on its way out. Both are put
	// back as that call expects them.
	XUnlockDisplay(connection);
	LockDisplay(connection);
}

} // namespace BPrivate
