#include "Display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HeadlessDisplay.h"
#include "X11Session.h"

namespace BPrivate {

namespace {

// The one place that decides which display a process gets: X11 when
// DISPLAY names a server that answers, headless otherwise.
// QM_DISPLAY=headless keeps a process off a server that DISPLAY names.
// A process that found a server stays on X11 when the server goes, and
// connects again when it needs to show a window (X11Session.h).
std::unique_ptr<Display>
MakeDisplay()
{
	const char* forced = getenv("QM_DISPLAY");
	if (forced != nullptr && strcmp(forced, "headless") == 0)
		return std::make_unique<HeadlessDisplay>();

	const char* name = getenv("DISPLAY");
	if (name == nullptr || name[0] == '\0') {
		// A Wayland session without an X server: windows cannot show.
		const char* wayland = getenv("WAYLAND_DISPLAY");
		return std::make_unique<HeadlessDisplay>(
			wayland != nullptr && wayland[0] != '\0');
	}

	std::string error;
	if (std::unique_ptr<X11Session> x11 = X11Session::Open(&error))
		return x11;
	fprintf(stderr, "display: %s; running without a display\n", error.c_str());
	return std::make_unique<HeadlessDisplay>();
}

} // namespace


Display&
Display::Default()
{
	// Made on first use and kept for the life of the process: windows in
	// any thread may still hold surfaces of it while statics are torn down.
	static Display* sDisplay = MakeDisplay().release();
	return *sDisplay;
}

} // namespace BPrivate
