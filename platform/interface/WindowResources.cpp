// Giving back what windows alone need (see WindowResources.h).
#include "WindowResources.h"

#include <malloc.h>

#include <mutex>

#include "FontEngine.h"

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
	ReleaseWindowResources();
}


void
ReleaseWindowResources()
{
	FontReleaseEngine();
	malloc_trim(0);
}

} // namespace BPrivate
