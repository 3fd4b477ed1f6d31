#include "X11TestKit.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <OS.h>

extern char** environ;

namespace X11TestKit {

EventLog::EventLog() :
	BLooper("event log")
{
}


void
EventLog::DispatchMessage(BMessage* message, BHandler*)
{
	// Everything is recorded, B_QUIT_REQUESTED too: the log never acts.
	std::lock_guard<std::mutex> lock(fLock);
	fMessages.push_back(*message);
	fArrived.notify_all();
}


bool
EventLog::WaitFor(uint32 what, BMessage* found,
	const std::function<bool(const BMessage&)>& accept,
	std::chrono::steady_clock::duration timeout)
{
	std::unique_lock<std::mutex> lock(fLock);
	size_t checked = 0;
	auto deadline = std::chrono::steady_clock::now() + timeout;
	while (true) {
		for (; checked < fMessages.size(); checked++) {
			const BMessage& message = fMessages[checked];
			if (message.what == what && (!accept || accept(message))) {
				if (found != nullptr)
					*found = message;
				return true;
			}
		}
		if (fArrived.wait_until(lock, deadline) == std::cv_status::timeout
			&& checked == fMessages.size())
			return false;
	}
}


void
EventLog::Clear()
{
	std::lock_guard<std::mutex> lock(fLock);
	fMessages.clear();
}


std::vector<BMessage>
EventLog::Messages(uint32 what)
{
	std::lock_guard<std::mutex> lock(fLock);
	std::vector<BMessage> result;
	for (const BMessage& message : fMessages) {
		if (message.what == what)
			result.push_back(message);
	}
	return result;
}


void
QuitLooper::operator()(BLooper* looper) const
{
	if (looper != nullptr && looper->Lock())
		looper->Quit();
}


EventLogPtr
StartEventLog()
{
	EventLogPtr log(new EventLog());
	log->Run();
	return log;
}


// #pragma mark - XProbe


XProbe::XProbe() :
	fConnection(XOpenDisplay(nullptr))
{
	if (fConnection == nullptr) {
		fprintf(stderr, "no X server in DISPLAY: run under with-xserver.sh\n");
		abort();
	}
}


XProbe::~XProbe()
{
	XCloseDisplay(fConnection);
}


Window
XProbe::Root() const
{
	return DefaultRootWindow(fConnection);
}


uint32
XProbe::PixelAt(int x, int y)
{
	XImage* image = XGetImage(fConnection, Root(), x, y, 1, 1, AllPlanes,
		ZPixmap);
	if (image == nullptr)
		return 0xdeadbeef;
	uint32 pixel = (uint32)XGetPixel(image, 0, 0) & 0xffffff;
	XDestroyImage(image);
	return pixel;
}


bool
XProbe::ShowsPattern(int x, int y, int width, int height, std::string* why)
{
	XImage* image = XGetImage(fConnection, Root(), x, y, width, height,
		AllPlanes, ZPixmap);
	if (image == nullptr) {
		*why = "XGetImage failed";
		return false;
	}
	bool same = true;
	for (int row = 0; row < height && same; row++) {
		for (int column = 0; column < width && same; column++) {
			uint32 pixel = (uint32)XGetPixel(image, column, row) & 0xffffff;
			uint32 wanted = PatternPixel(column, row);
			if (pixel != wanted) {
				char text[160];
				snprintf(text, sizeof(text),
					"screen (%d, %d) is %06x, not %06x (pattern pixel %d, %d)",
					x + column, y + row, pixel, wanted, column, row);
				*why = text;
				same = false;
			}
		}
	}
	XDestroyImage(image);
	return same;
}


bool
XProbe::IsShowing(Window window)
{
	XWindowAttributes attributes;
	return XGetWindowAttributes(fConnection, window, &attributes) != 0
		&& attributes.map_state == IsViewable;
}


Window
XProbe::Parent(Window window)
{
	Window root;
	Window parent = None;
	Window* children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(fConnection, window, &root, &parent, &children, &count) == 0)
		return None;
	if (children != nullptr)
		XFree(children);
	return parent;
}


bool
XProbe::Geometry(Window window, int* x, int* y, int* width, int* height)
{
	XWindowAttributes attributes;
	if (XGetWindowAttributes(fConnection, window, &attributes) == 0)
		return false;
	Window child;
	if (!XTranslateCoordinates(fConnection, window, Root(), 0, 0, x, y, &child))
		return false;
	*width = attributes.width;
	*height = attributes.height;
	return true;
}


Window
XProbe::SelectionOwner(const std::string& selection)
{
	Atom atom = XInternAtom(fConnection, selection.c_str(), False);
	return XGetSelectionOwner(fConnection, atom);
}


XSizeHints
XProbe::NormalHints(Window window)
{
	XSizeHints hints = {};
	long supplied = 0;
	XGetWMNormalHints(fConnection, window, &hints, &supplied);
	return hints;
}


std::string
XProbe::Property(Window window, const char* name)
{
	Atom atom = XInternAtom(fConnection, name, False);
	Atom type;
	int format;
	unsigned long count;
	unsigned long after;
	unsigned char* data = nullptr;
	if (XGetWindowProperty(fConnection, window, atom, 0, 1024, False,
			AnyPropertyType, &type, &format, &count, &after, &data)
			!= Success
		|| data == nullptr)
		return std::string();
	std::string value;
	if (format == 8)
		value.assign((const char*)data, count);
	XFree(data);
	return value;
}


std::vector<long>
XProbe::Cardinals(Window window, const char* name)
{
	Atom atom = XInternAtom(fConnection, name, False);
	Atom type;
	int format;
	unsigned long count;
	unsigned long after;
	unsigned char* data = nullptr;
	std::vector<long> values;
	if (XGetWindowProperty(fConnection, window, atom, 0, 64, False,
			AnyPropertyType, &type, &format, &count, &after, &data)
			!= Success
		|| data == nullptr)
		return values;
	if (format == 32)
		values.assign((const long*)data, (const long*)data + count);
	XFree(data);
	return values;
}


Window
XProbe::TopLevel(Window window)
{
	Window current = window;
	while (current != None) {
		Window parent = Parent(current);
		if (parent == None)
			return None;
		if (parent == Root())
			return current;
		current = parent;
	}
	return None;
}


std::string
XProbe::Name(Window window)
{
	char* name = nullptr;
	if (window == None || XFetchName(fConnection, window, &name) == 0
		|| name == nullptr)
		return std::string();
	std::string result(name);
	XFree(name);
	return result;
}


void
XProbe::SendDeleteWindow(Window window)
{
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(fConnection, "WM_PROTOCOLS",
		False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = XInternAtom(fConnection, "WM_DELETE_WINDOW",
		False);
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(fConnection, window, False, NoEventMask, &event);
	XFlush(fConnection);
}


void
XProbe::Cover(int x, int y, int width, int height)
{
	XSetWindowAttributes attributes = {};
	attributes.override_redirect = True;
	attributes.background_pixel = BlackPixel(fConnection,
		DefaultScreen(fConnection));
	Window cover = XCreateWindow(fConnection, Root(), x, y, width, height, 0,
		CopyFromParent, InputOutput, CopyFromParent,
		CWOverrideRedirect | CWBackPixel, &attributes);
	XMapRaised(fConnection, cover);
	XSync(fConnection, False);
	XDestroyWindow(fConnection, cover);
	XSync(fConnection, False);
}


// #pragma mark - Processes


namespace {

pid_t
Spawn(const std::vector<std::string>& arguments)
{
	std::vector<char*> argv;
	for (const std::string& argument : arguments)
		argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	pid_t pid = -1;
	if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
		!= 0)
		pid = -1;
	posix_spawn_file_actions_destroy(&actions);
	return pid;
}

} // namespace


ChildProcess::ChildProcess(const std::vector<std::string>& arguments) :
	fPid(Spawn(arguments))
{
}


ChildProcess::~ChildProcess()
{
	Stop();
}


void
ChildProcess::Stop()
{
	if (fPid <= 0)
		return;
	kill(fPid, SIGTERM);
	int status;
	while (waitpid(fPid, &status, 0) < 0 && errno == EINTR)
		;
	fPid = -1;
}


int
RunProgram(const std::vector<std::string>& arguments)
{
	pid_t pid = Spawn(arguments);
	if (pid <= 0)
		return -1;
	int status = 0;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR)
			return -1;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


bool
HaveProgram(const char* name)
{
	const char* path = getenv("PATH");
	if (path == nullptr)
		return false;
	std::string directories(path);
	size_t start = 0;
	while (start <= directories.size()) {
		size_t end = directories.find(':', start);
		if (end == std::string::npos)
			end = directories.size();
		std::string candidate = directories.substr(start, end - start) + "/"
			+ name;
		if (access(candidate.c_str(), X_OK) == 0)
			return true;
		start = end + 1;
	}
	return false;
}


// #pragma mark - Pictures


uint32
PatternPixel(int x, int y)
{
	uint32 red = 40 + 8 * (x % 24);
	uint32 green = 30 + 9 * (y % 24);
	return (red << 16) | (green << 8) | 0x90;
}


std::unique_ptr<BBitmap>
ShiftedPatternBitmap(BRect bounds, int dx, int dy)
{
	auto bitmap = std::make_unique<BBitmap>(bounds, B_RGB32);
	int width = bounds.IntegerWidth() + 1;
	int height = bounds.IntegerHeight() + 1;
	uint8* bits = (uint8*)bitmap->Bits();
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			uint32 pixel = PatternPixel(((x - dx) % 24 + 24) % 24,
				((y - dy) % 24 + 24) % 24);
			uint8* p = bits + y * bitmap->BytesPerRow() + x * 4;
			p[0] = pixel & 0xff;
			p[1] = (pixel >> 8) & 0xff;
			p[2] = (pixel >> 16) & 0xff;
			p[3] = 0xff;
		}
	}
	return bitmap;
}


std::unique_ptr<BBitmap>
PatternBitmap(BRect bounds)
{
	return ShiftedPatternBitmap(bounds, 0, 0);
}

} // namespace X11TestKit
