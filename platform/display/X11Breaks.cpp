#include "X11Breaks.h"

#include <signal.h>

#include <X11/Xlib.h>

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

} // namespace BPrivate
