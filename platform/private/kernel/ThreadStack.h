// Stack a thread touched once, deep in a call, given back while it lives.
//
// A page of a thread's stack stays resident from the first time a call
// reaches it until the thread ends, and the platform's loopers live as
// long as the process: the thread that built and drew a window or a menu
// (laying text out through the font engine goes deep) keeps those pages
// after the window is gone. When what only windows need is released, the
// loopers are asked to give back the part of their stacks below where
// their loops run; each does so itself, on its next turn, since only a
// thread knows which of its stack is dead.
//
// Threads: AskThreadsToTrimStacks from any thread; TrimStackIfAsked from
// the thread whose stack it trims, at the shallowest point of its loop
// (what lies below its caller's frame must be dead). Neither locks.
#ifndef _PRIVATE_THREAD_STACK_H
#define _PRIVATE_THREAD_STACK_H

namespace BPrivate {

// Every thread that calls TrimStackIfAsked trims on its next call.
void AskThreadsToTrimStacks();

// Gives the stack below the caller's frame back to the system (beyond a
// margin that the next calls reuse at once), once per ask since this
// thread's last call; otherwise one atomic read. A thread's first call
// only learns of the asks so far: it has nothing of them to give back.
// The process's main thread, whose stack the kernel grows on demand, is
// left as it is.
void TrimStackIfAsked();

} // namespace BPrivate

#endif // _PRIVATE_THREAD_STACK_H
