// A tray manager that treats its icons as badly as a tray can, for
// bench/tray-storm.sh: it owns the tray selection and, for each icon that
// asks to dock, reparents it into a window of its own, resizes that window
// and the icon a few times, and destroys the window with the icon inside
// (the icon must then make its window again and dock anew), CYCLES times
// in all. Then it stays, quiet, until it is ended, so that the memory the
// icon's process holds once the storm is over can be read.
//
// Usage: hostile_tray CYCLES [argb]. With argb it asks its icons for a
// visual with alpha and claims to be a compositing manager as well, so
// that each icon makes its window with that visual (and a colormap of its
// own) every time. Prints "done" on stdout after the last cycle.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int
IgnoreErrors(Display*, XErrorEvent*)
{
	// The icons' windows come and go under the manager's feet.
	return 0;
}

} // namespace


int
main(int argc, char** argv)
{
	int cycles = argc > 1 ? atoi(argv[1]) : 250;
	bool argb = argc > 2 && std::string(argv[2]) == "argb";
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr) {
		fprintf(stderr, "hostile_tray: no X server\n");
		return 1;
	}
	XSetErrorHandler(IgnoreErrors);
	Window root = DefaultRootWindow(display);
	Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
	Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
	Atom manager = XInternAtom(display, "MANAGER", False);

	Window own = XCreateSimpleWindow(display, root, 0, 0, 200, 40, 0, 0,
		0x404040);
	if (argb) {
		XVisualInfo wanted;
		if (XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor,
				&wanted)) {
			long id = (long)wanted.visualid;
			XChangeProperty(display, own,
				XInternAtom(display, "_NET_SYSTEM_TRAY_VISUAL", False),
				XA_VISUALID, 32, PropModeReplace, (unsigned char*)&id, 1);
		}
		XSetSelectionOwner(display,
			XInternAtom(display, "_NET_WM_CM_S0", False), own, CurrentTime);
	}
	XSetSelectionOwner(display, selection, own, CurrentTime);
	XEvent announce = {};
	announce.xclient.type = ClientMessage;
	announce.xclient.window = root;
	announce.xclient.message_type = manager;
	announce.xclient.format = 32;
	announce.xclient.data.l[0] = CurrentTime;
	announce.xclient.data.l[1] = (long)selection;
	announce.xclient.data.l[2] = (long)own;
	XSendEvent(display, root, False, StructureNotifyMask, &announce);
	XMapWindow(display, own);
	XFlush(display);

	int done = 0;
	int fd = ConnectionNumber(display);
	while (done < cycles) {
		XEvent event;
		if (XPending(display) == 0) {
			pollfd wait = { fd, POLLIN, 0 };
			poll(&wait, 1, 1000);
			continue;
		}
		XNextEvent(display, &event);
		if (event.type != ClientMessage || event.xclient.message_type != opcode
			|| event.xclient.data.l[1] != 0)
			continue;
		Window icon = (Window)event.xclient.data.l[2];
		Window holder = XCreateSimpleWindow(display, own, 0, 0, 24, 24, 0, 0,
			0x404040);
		XMapWindow(display, holder);
		XReparentWindow(display, icon, holder, 0, 0);
		XMapWindow(display, icon);
		// Sizes no icon asked for, one after another.
		const int sizes[][2] = { { 128, 128 }, { 1, 1 }, { 64, 8 },
			{ 24, 24 } };
		for (const auto& size : sizes) {
			XResizeWindow(display, holder, size[0], size[1]);
			XResizeWindow(display, icon, size[0], size[1]);
			XSync(display, False);
		}
		XDestroyWindow(display, holder);
		XSync(display, False);
		done++;
	}
	printf("done\n");
	fflush(stdout);
	for (;;) {
		XEvent event;
		XNextEvent(display, &event);
	}
}
