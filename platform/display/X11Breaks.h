// What a process does before it opens an X connection that may break
// under it (a server that ends): a broken connection must reach the
// connection's exit handler (XSetIOErrorExitHandler), which keeps the
// process going, rather than end the process on the way there, by
// Xlib's default report or by the SIGPIPE of a write to a closed socket.
// A program that handles SIGPIPE itself keeps its handler.
//
// Any thread; idempotent.
#ifndef _X11_BREAKS_H
#define _X11_BREAKS_H

#include <X11/Xlib.h>

namespace BPrivate {

void SurviveBrokenConnections();

// Called first by a connection's exit handler, in the thread whose call
// found the break: leaves Xlib's locks as that call expects them when the
// handler returns, so that other threads are not kept out for ever and
// the connection can be closed later. No other thread may be inside Xlib
// on the connection meanwhile.
void ResumeAfterBreak(::Display* connection);

} // namespace BPrivate

#endif // _X11_BREAKS_H
