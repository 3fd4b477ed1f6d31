/*
 * Turns the module's C entry point into an owned reader.
 */
#include "X11Monitors.h"

#include "PlatformModule.h"

namespace BPrivate {

std::unique_ptr<X11Monitors>
X11Monitors::Open(::Display* connection, Window root)
{
	// Static: looked up once, so a failed load stays failed.
	static OpenMonitorsFunc open = reinterpret_cast<OpenMonitorsFunc>(
		LoadPlatformModule("libbe_randr.so", kOpenMonitorsSymbol));
	if (open == nullptr)
		return nullptr;
	return std::unique_ptr<X11Monitors>(open(connection, root));
}

} // namespace BPrivate
