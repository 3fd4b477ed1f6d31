// Which clipboard a process gets: the X selections when its display is an
// X server, its own otherwise.
#include "Clipboard.h"

#include <cstdlib>

#include "Display.h"
#include "X11Clipboard.h"

namespace BPrivate {

namespace {

std::unique_ptr<Clipboard>
MakeClipboard()
{
	if (!Display::Default().IsHeadless()) {
		if (std::unique_ptr<X11Clipboard> x11 = X11Clipboard::Open(
				getenv("DISPLAY")))
			return x11;
	}
	return MakeLocalClipboard();
}

} // namespace


Clipboard&
Clipboard::Default()
{
	// Kept for the life of the process, as the display is: window threads
	// may copy and paste while statics are torn down.
	static Clipboard* sClipboard = MakeClipboard().release();
	return *sClipboard;
}

} // namespace BPrivate
