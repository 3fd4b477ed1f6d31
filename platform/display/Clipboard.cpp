#include "Clipboard.h"

#include "Display.h"

namespace BPrivate {

Clipboard&
Clipboard::Default()
{
	// Kept for the life of the process, as the display is.
	static Clipboard* sClipboard = MakeLocalClipboard().release();
	return *sClipboard;
}

} // namespace BPrivate
