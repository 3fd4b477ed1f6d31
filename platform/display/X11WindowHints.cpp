#include "X11WindowHints.h"

#include <X11/Xatom.h>

namespace BPrivate {

namespace X11WindowHints {

namespace {

// The Motif window manager hints, as every window manager reads them.
enum {
	kHintsFunctions = 1 << 0,
	kHintsDecorations = 1 << 1,
	kFunctionMove = 1 << 2,
	kFunctionMinimize = 1 << 3,
	kFunctionClose = 1 << 5,
	kDecorationBorder = 1 << 1,
	kDecorationTitle = 1 << 3,
	kDecorationMenu = 1 << 4,
	kDecorationMinimize = 1 << 5,
};

} // namespace


void
SetType(::Display* display, const X11Atoms& atoms, Window window, Atom type)
{
	XChangeProperty(display, window, atoms.netWmWindowType, XA_ATOM, 32,
		PropModeReplace, (const unsigned char*)&type, 1);
}


void
SetFixedSize(::Display* display, const X11Atoms& atoms, Window window)
{
	// flags, functions, decorations, input mode, status.
	long hints[5] = { kHintsFunctions | kHintsDecorations,
		kFunctionMove | kFunctionMinimize | kFunctionClose,
		kDecorationBorder | kDecorationTitle | kDecorationMenu
			| kDecorationMinimize,
		0, 0 };
	XChangeProperty(display, window, atoms.motifWmHints, atoms.motifWmHints, 32,
		PropModeReplace, (const unsigned char*)hints, 5);
}

} // namespace X11WindowHints

} // namespace BPrivate
