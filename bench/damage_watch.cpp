// What the X server sees painted, for the benchmarks: counts the areas it
// reports as damaged, through the X DAMAGE extension.
//
//   damage_watch count SECONDS [WINDOW...]
//       Counts, for SECONDS, the damaged rectangles the server reports on
//       the root window (every paint of any window shows there) and on each
//       WINDOW (an id, as xwininfo prints it), and their pixels. Prints
//       "root RECTANGLES PIXELS" and "WINDOW RECTANGLES PIXELS", one a line.
//   damage_watch first-paint TITLE SECONDS
//       Waits up to SECONDS for a top-level window named TITLE to be mapped
//       and painted, then prints the time of its first paint
//       (CLOCK_REALTIME, nanoseconds, as date +%s%N gives) and of its
//       mapping. Exits 1 when none came.
//   damage_watch close WINDOW
//       Asks WINDOW to close as a window manager's close button does
//       (WM_DELETE_WINDOW), for a script to close what it opened.
//
// It prints "watching" on standard output (and flushes it) once it has
// asked for the reports, so that a script starts what it measures only
// then. Raw rectangles are counted: one per drawing request that reached
// the screen, as the server handles them.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

int64_t
Now(clockid_t clock)
{
	timespec now;
	clock_gettime(clock, &now);
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}


struct Tally {
	long long rectangles = 0;
	long long pixels = 0;
};


// Waits up to the deadline (CLOCK_MONOTONIC) for an event; false when the
// time is up first.
bool
NextEvent(Display* display, int64_t deadline, XEvent* event)
{
	while (XPending(display) == 0) {
		int64_t left = deadline - Now(CLOCK_MONOTONIC);
		if (left <= 0)
			return false;
		pollfd fd = { ConnectionNumber(display), POLLIN, 0 };
		poll(&fd, 1, static_cast<int>(left / 1000000) + 1);
	}
	XNextEvent(display, event);
	return true;
}


void
Ready()
{
	puts("watching");
	fflush(stdout);
}


int
Count(Display* display, int damageEvent, double seconds,
	const std::vector<Window>& windows)
{
	Window root = DefaultRootWindow(display);
	std::map<Damage, std::string> names;
	std::map<Damage, Tally> tallies;
	names[XDamageCreate(display, root, XDamageReportRawRectangles)] = "root";
	for (Window window : windows) {
		char name[32];
		snprintf(name, sizeof(name), "0x%lx", window);
		names[XDamageCreate(display, window, XDamageReportRawRectangles)]
			= name;
	}
	XSync(display, False);
	Ready();

	int64_t deadline = Now(CLOCK_MONOTONIC)
		+ static_cast<int64_t>(seconds * 1e9);
	XEvent event;
	while (NextEvent(display, deadline, &event)) {
		if (event.type != damageEvent + XDamageNotify)
			continue;
		const auto& notify = *reinterpret_cast<XDamageNotifyEvent*>(&event);
		Tally& tally = tallies[notify.damage];
		tally.rectangles++;
		tally.pixels += static_cast<long long>(notify.area.width)
			* notify.area.height;
	}
	for (const auto& [damage, name] : names) {
		const Tally& tally = tallies[damage];
		printf("%s %lld %lld\n", name.c_str(), tally.rectangles, tally.pixels);
	}
	return 0;
}


bool
Named(Display* display, Window window, const char* title)
{
	char* name = nullptr;
	bool named = XFetchName(display, window, &name) != 0 && name != nullptr
		&& strcmp(name, title) == 0;
	if (name != nullptr)
		XFree(name);
	return named;
}


int
FirstPaint(Display* display, int damageEvent, const char* title, double seconds)
{
	Window root = DefaultRootWindow(display);
	XSelectInput(display, root, SubstructureNotifyMask);
	XSync(display, False);
	Ready();

	// Each new top-level window is watched from its creation, so that no
	// paint can come between its mapping and the watch.
	std::map<Window, Damage> watched;
	Window target = None;
	int64_t mapped = 0;
	int64_t deadline = Now(CLOCK_MONOTONIC)
		+ static_cast<int64_t>(seconds * 1e9);
	XEvent event;
	while (NextEvent(display, deadline, &event)) {
		if (event.type == CreateNotify) {
			Window window = event.xcreatewindow.window;
			watched[window] = XDamageCreate(display, window,
				XDamageReportRawRectangles);
		} else if (event.type == MapNotify && target == None) {
			Window window = event.xmap.window;
			if (watched.count(window) != 0 && Named(display, window, title)) {
				target = window;
				mapped = Now(CLOCK_REALTIME);
			}
		} else if (event.type == damageEvent + XDamageNotify
			&& target != None) {
			const auto& notify = *reinterpret_cast<XDamageNotifyEvent*>(&event);
			if (notify.drawable == target) {
				printf("%lld %lld\n",
					static_cast<long long>(Now(CLOCK_REALTIME)),
					static_cast<long long>(mapped));
				return 0;
			}
		}
	}
	fprintf(stderr, "damage_watch: no window \"%s\" was painted\n", title);
	return 1;
}


int
Close(Display* display, Window window)
{
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = static_cast<long>(
		XInternAtom(display, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, window, False, NoEventMask, &event);
	XSync(display, False);
	return 0;
}


// A window may go before its watch is set up; that is no fault here.
int
IgnoreError(Display*, XErrorEvent*)
{
	return 0;
}


int
Usage()
{
	fprintf(stderr,
		"usage: damage_watch count SECONDS [WINDOW...]\n"
		"       damage_watch first-paint TITLE SECONDS\n"
		"       damage_watch close WINDOW\n");
	return 2;
}

} // namespace


int
main(int argc, char** argv)
{
	if (argc < 3)
		return Usage();
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr) {
		fprintf(stderr, "damage_watch: cannot open the display\n");
		return 1;
	}
	XSetErrorHandler(IgnoreError);
	int damageEvent, damageError;
	if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
		fprintf(stderr, "damage_watch: the X server has no DAMAGE\n");
		return 1;
	}

	if (strcmp(argv[1], "count") == 0) {
		std::vector<Window> windows;
		for (int i = 3; i < argc; i++)
			windows.push_back(strtoul(argv[i], nullptr, 0));
		return Count(display, damageEvent, atof(argv[2]), windows);
	}
	if (strcmp(argv[1], "close") == 0)
		return Close(display, strtoul(argv[2], nullptr, 0));
	if (strcmp(argv[1], "first-paint") == 0 && argc == 4)
		return FirstPaint(display, damageEvent, argv[2], atof(argv[3]));
	return Usage();
}
