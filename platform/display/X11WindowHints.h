// What window managers are told of windows that several kinds share.
// Display thread only.
#ifndef _X11_WINDOW_HINTS_H
#define _X11_WINDOW_HINTS_H

#include <X11/Xlib.h>

#include "X11Atoms.h"

namespace BPrivate {

namespace X11WindowHints {

// _NET_WM_WINDOW_TYPE.
void SetType(::Display* display, const X11Atoms& atoms, Window window,
	Atom type);
// Motif hints for a window of a fixed size: a border, a title and its
// menu, and the user may move, minimise and close it, but neither resize
// nor maximise it (WM_NORMAL_HINTS with min = max say the same to those
// that read only those).
void SetFixedSize(::Display* display, const X11Atoms& atoms, Window window);

} // namespace X11WindowHints

} // namespace BPrivate

#endif // _X11_WINDOW_HINTS_H
