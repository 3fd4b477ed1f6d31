/*
 * Pairs each protocol name with the field that keeps its atom, asks the server for the whole
 * batch, and fills the fields only once every atom has come back.
 */
#include "X11Atoms.h"

#include <cstdio>

namespace BPrivate {

bool
X11Atoms::Intern(::Display* display, int screen)
{
	char selection[32];
	// Screen 0 gives _NET_SYSTEM_TRAY_S0. The prefix takes 18 bytes, an int at most 11 and the
	// terminator one, so 32 always suffice.
	snprintf(selection, sizeof(selection), "_NET_SYSTEM_TRAY_S%d", screen);

	// Names and destinations side by side, so that they cannot drift apart.
	struct {
		const char* name;
		Atom* atom;
	} const table[] = {
		{ "WM_PROTOCOLS", &wmProtocols },
		{ "WM_DELETE_WINDOW", &wmDeleteWindow },
		{ "_NET_WM_PING", &netWmPing },
		{ "_NET_WM_NAME", &netWmName },
		{ "_NET_WM_PID", &netWmPid },
		{ "_NET_WM_WINDOW_TYPE", &netWmWindowType },
		{ "_NET_WM_WINDOW_TYPE_NORMAL", &netWmWindowTypeNormal },
		{ "_NET_WM_WINDOW_TYPE_POPUP_MENU", &netWmWindowTypePopupMenu },
		{ "_NET_WM_WINDOW_TYPE_UTILITY", &netWmWindowTypeUtility },
		{ "_NET_WM_WINDOW_TYPE_DIALOG", &netWmWindowTypeDialog },
		{ "_MOTIF_WM_HINTS", &motifWmHints },
		{ "_NET_ACTIVE_WINDOW", &netActiveWindow },
		{ "UTF8_STRING", &utf8String },
		{ "MANAGER", &manager },
		{ "_NET_SYSTEM_TRAY_OPCODE", &systemTrayOpcode },
		{ "_NET_SYSTEM_TRAY_VISUAL", &systemTrayVisual },
		{ "_XEMBED", &xembed },
		{ "_XEMBED_INFO", &xembedInfo },
		{ selection, &systemTraySelection },
	};
	constexpr int kCount = sizeof(table) / sizeof(table[0]);

	// Xlib's parameter is not const, hence the cast below; index i means the same entry in names,
	// atoms and table.
	char* names[kCount];
	for (int i = 0; i < kCount; i++)
		names[i] = const_cast<char*>(table[i].name);
	Atom atoms[kCount];
	// False creates names the server does not know yet, so zero means a failed request, and the
	// fields keep their old values.
	if (XInternAtoms(display, names, kCount, False, atoms) == 0)
		return false;
	for (int i = 0; i < kCount; i++)
		*table[i].atom = atoms[i];
	return true;
}

} // namespace BPrivate
