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

namespace BPrivate {

void SurviveBrokenConnections();

} // namespace BPrivate

#endif // _X11_BREAKS_H
