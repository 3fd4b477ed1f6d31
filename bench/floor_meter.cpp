// The floor that the docked meter's cost is measured against: the least a
// memory bar in a tray can do per update. One thread, one timerfd at 4 Hz,
// one pread of /proc/meminfo on a descriptor kept open, a 9 by 16 paint
// into memory, one XPutImage and one XFlush. Nothing else runs.
//
//   floor_meter [--tray SECONDS | --window]
//
// With --tray (the default, 10 s) it waits up to SECONDS for a system tray
// on the display and docks into it; with --window it maps a plain window.
// It prints "ready" on its standard output once its window is in place,
// and runs until it is killed.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kWidth = 9;
constexpr int kHeight = 16;
constexpr long kIntervalNanoseconds = 250000000;

// The colours of the meter's default look, as 0xRRGGBB.
constexpr uint32_t kFrame = 0x202020;
constexpr uint32_t kIdle = 0x202040;
constexpr uint32_t kActive = 0x6eb4ff;

// What the system tray protocol calls a dock request.
constexpr long kRequestDock = 0;


// The value of a "Key:   12345 kB" line of /proc/meminfo, or -1.
long long
FindValue(const char* text, size_t length, const char* key)
{
	size_t keyLength = strlen(key);
	const char* end = text + length;
	for (const char* line = text; line < end;) {
		const char* next = static_cast<const char*>(
			memchr(line, '\n', end - line));
		const char* lineEnd = next != nullptr ? next : end;
		if ((size_t)(lineEnd - line) > keyLength
			&& memcmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
			const char* p = line + keyLength + 1;
			while (p < lineEnd && *p == ' ')
				p++;
			long long value = 0;
			bool digits = false;
			for (; p < lineEnd && *p >= '0' && *p <= '9'; p++) {
				value = value * 10 + (*p - '0');
				digits = true;
			}
			return digits ? value : -1;
		}
		line = lineEnd + 1;
	}
	return -1;
}


// The share of memory in use (total less available), 0 when unknown.
double
UsedShare(int meminfo)
{
	char buffer[4096];
	ssize_t bytes = pread(meminfo, buffer, sizeof(buffer), 0);
	if (bytes <= 0)
		return 0;
	long long total = FindValue(buffer, (size_t)bytes, "MemTotal");
	long long available = FindValue(buffer, (size_t)bytes, "MemAvailable");
	if (total <= 0 || available < 0 || available > total)
		return 0;
	return (double)(total - available) / (double)total;
}


// A frame around the bar; the part in use fills it from the bottom.
void
Paint(uint32_t* pixels, double used)
{
	int inside = kHeight - 2;
	int filled = (int)(used * inside + 0.5);
	for (int y = 0; y < kHeight; y++) {
		for (int x = 0; x < kWidth; x++) {
			uint32_t colour;
			if (x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1)
				colour = kFrame;
			else
				colour = y >= kHeight - 1 - filled ? kActive : kIdle;
			pixels[y * kWidth + x] = colour;
		}
	}
}


Window
TrayOwner(Display* display)
{
	std::string name = "_NET_SYSTEM_TRAY_S"
		+ std::to_string(DefaultScreen(display));
	return XGetSelectionOwner(display,
		XInternAtom(display, name.c_str(), False));
}


// Asks the tray to embed window; false when no tray came within seconds.
bool
Dock(Display* display, Window window, double seconds)
{
	// Version 0, mapped: the tray maps the window once it has embedded it.
	Atom info = XInternAtom(display, "_XEMBED_INFO", False);
	long values[2] = { 0, 1 };
	XChangeProperty(display, window, info, info, 32, PropModeReplace,
		(unsigned char*)values, 2);

	Window owner;
	struct timespec pause = { 0, 50000000 };
	double waited = 0;
	while ((owner = TrayOwner(display)) == None) {
		if (waited >= seconds)
			return false;
		nanosleep(&pause, nullptr);
		waited += 0.05;
	}

	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = owner;
	event.xclient.message_type = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE",
		False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = CurrentTime;
	event.xclient.data.l[1] = kRequestDock;
	event.xclient.data.l[2] = (long)window;
	XSendEvent(display, owner, False, NoEventMask, &event);
	XSync(display, False);
	return true;
}

} // namespace


int
main(int argc, char** argv)
{
	bool tray = true;
	double traySeconds = 10;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--window") == 0)
			tray = false;
		else if (strcmp(argv[i], "--tray") == 0 && i + 1 < argc)
			traySeconds = atof(argv[++i]);
		else {
			fprintf(stderr, "usage: %s [--tray SECONDS | --window]\n", argv[0]);
			return 2;
		}
	}

	int meminfo = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
	if (meminfo < 0) {
		perror("/proc/meminfo");
		return 1;
	}
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr) {
		fprintf(stderr, "%s: cannot open the display\n", argv[0]);
		return 1;
	}

	int screen = DefaultScreen(display);
	Visual* visual = DefaultVisual(display, screen);
	int depth = DefaultDepth(display, screen);
	if (depth != 24 && depth != 32) {
		fprintf(stderr, "%s: needs a 24- or 32-bit display\n", argv[0]);
		return 1;
	}
	XSetWindowAttributes attributes = {};
	attributes.event_mask = ExposureMask | StructureNotifyMask;
	attributes.background_pixel = kIdle;
	Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0,
		kWidth, kHeight, 0, depth, InputOutput, visual,
		CWEventMask | CWBackPixel, &attributes);
	XSizeHints hints = {};
	hints.flags = PMinSize | PMaxSize;
	hints.min_width = hints.max_width = kWidth;
	hints.min_height = hints.max_height = kHeight;
	XSetWMNormalHints(display, window, &hints);
	XStoreName(display, window, "floor meter");
	GC gc = XCreateGC(display, window, 0, nullptr);

	static uint32_t pixels[kWidth * kHeight];
	XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0,
		(char*)pixels, kWidth, kHeight, 32, kWidth * 4);

	if (tray) {
		if (!Dock(display, window, traySeconds)) {
			fprintf(stderr, "%s: no system tray came\n", argv[0]);
			return 1;
		}
	} else {
		XMapWindow(display, window);
		XSync(display, False);
	}
	printf("ready\n");
	fflush(stdout);

	int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
	struct itimerspec interval = {};
	interval.it_interval.tv_nsec = kIntervalNanoseconds;
	interval.it_value.tv_nsec = kIntervalNanoseconds;
	if (timer < 0 || timerfd_settime(timer, 0, &interval, nullptr) != 0) {
		perror("timerfd");
		return 1;
	}

	struct pollfd waits[2] = {
		{ timer, POLLIN, 0 },
		{ ConnectionNumber(display), POLLIN, 0 },
	};
	// Events are rare (an expose when the tray moves the window), and are
	// read only when the server has sent some: Xlib may hold a few from
	// the setup already.
	bool pending = true;
	int top = 0;
	for (;;) {
		if (pending) {
			bool exposed = false;
			while (XPending(display) > 0) {
				XEvent event;
				XNextEvent(display, &event);
				exposed |= event.type == Expose;
				if (event.type == ConfigureNotify) {
					// A tray may make the icon taller than the bar.
					top = std::max(0, (event.xconfigure.height - kHeight) / 2);
				}
			}
			if (exposed) {
				XPutImage(display, window, gc, image, 0, 0, 0, top, kWidth,
					kHeight);
				XFlush(display);
			}
		}

		if (poll(waits, 2, -1) < 0)
			continue;
		pending = (waits[1].revents & POLLIN) != 0;
		if (waits[0].revents & POLLIN) {
			uint64_t expirations;
			if (read(timer, &expirations, sizeof(expirations)) < 0)
				continue;
			Paint(pixels, UsedShare(meminfo));
			XPutImage(display, window, gc, image, 0, 0, 0, top, kWidth,
				kHeight);
			XFlush(display);
		}
	}
}
