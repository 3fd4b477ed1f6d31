// The X atoms the display speaks, interned together in one round trip when
// the connection opens. Read only afterwards, from the display thread.
#ifndef _X11_ATOMS_H
#define _X11_ATOMS_H

#include <X11/Xlib.h>

namespace BPrivate {

struct X11Atoms {
	Atom wmProtocols;
	Atom wmDeleteWindow;
	Atom netWmPing;
	Atom netWmName;
	Atom netWmPid;
	Atom netWmWindowType;
	Atom netWmWindowTypeNormal;
	Atom netWmWindowTypePopupMenu;
	Atom netWmWindowTypeUtility;
	Atom netWmWindowTypeDialog;
	Atom motifWmHints;
	Atom netActiveWindow;
	Atom utf8String;
	Atom manager;
	Atom systemTrayOpcode;
	Atom systemTrayVisual;
	Atom xembed;
	Atom xembedInfo;
	// _NET_SYSTEM_TRAY_S<screen>: its name depends on the screen.
	Atom systemTraySelection;

	// False when the server would not intern them (the connection is then
	// of no use to us).
	bool Intern(::Display* display, int screen);
};

} // namespace BPrivate

#endif // _X11_ATOMS_H
