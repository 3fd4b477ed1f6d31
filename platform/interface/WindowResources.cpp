// Giving back what windows alone need (see WindowResources.h).
#include "WindowResources.h"

#include <malloc.h>

#include <mutex>

#include "Display.h"
#include "FontEngine.h"
#include "ThreadStack.h"

namespace BPrivate {

namespace {

std::mutex sLock;
int sShown = 0; // guarded by sLock

} // namespace


void
WindowShown()
{
	std::lock_guard lock(sLock);
	sShown++;
}


void
WindowGone()
{
	{
		std::lock_guard lock(sLock);
		if (sShown <= 0 || --sShown > 0)
			return;
	}
	// Outside the count's lock: a window shown meanwhile finds the engine
	// unloaded or loads it again itself, and either is sound.
	FontReleaseEngine();
	AskThreadsToTrimStacks();
	// The display frees the window's own copy of its pixels only once it
	// has destroyed the window, after this: trimmed before then, the heap
	// would keep the pages that copy leaves free.
	Display::Default().AfterSurfacesGone([] { malloc_trim(0); });
}


void
ReleaseWindowResources()
{
	FontReleaseEngine();
	malloc_trim(0);
}

} // namespace BPrivate
