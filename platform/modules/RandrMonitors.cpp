// The RandR side of X11Monitors, in a module of its own.
#include "X11Monitors.h"

#include <new>

#include <X11/extensions/Xrandr.h>

namespace BPrivate {

namespace {

// Reads the monitors' rectangles through RandR and tells which X events may have changed them. The
// constructor checks the extension's version once and subscribes to changes on the root window;
// without RandR 1.2, Read gives an empty list and IsChange false. Read prefers the monitor list of
// 1.5 and falls back to the CRTCs when that yields nothing.
class RandrMonitors : public X11Monitors {
public:
	RandrMonitors(::Display* connection, Window root);

	std::vector<BRect> Read() const override;
	bool IsChange(XEvent& event) const override;

private:
	::Display* fConnection;
	Window fRoot;
	bool fPresent;
	bool fHasMonitors; // RandR 1.5
	int fEventBase;
};


RandrMonitors::RandrMonitors(::Display* connection, Window root) :
	fConnection(connection),
	fRoot(root),
	fPresent(false),
	fHasMonitors(false),
	fEventBase(0)
{
	int errorBase = 0;
	int major = 0;
	int minor = 0;
	if (!XRRQueryExtension(connection, &fEventBase, &errorBase)
		|| !XRRQueryVersion(connection, &major, &minor))
		return;
	fPresent = major > 1 || (major == 1 && minor >= 2);
	// A 1.4 server has CRTCs but no monitor list, so only fPresent is set.
	fHasMonitors = major > 1 || (major == 1 && minor >= 5);
	if (!fPresent)
		return;
	XRRSelectInput(connection, root,
		RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask
			| RROutputChangeNotifyMask);
}


std::vector<BRect>
RandrMonitors::Read() const
{
	std::vector<BRect> monitors;
	if (!fPresent)
		return monitors;

	auto add = [&monitors](int x, int y, unsigned int width,
				   unsigned int height) {
		if (width == 0 || height == 0)
			return;
		// BRect's edges are inclusive: x 1920 and width 1280 give a right edge of 3199.
		monitors.push_back(
			BRect(x, y, x + (float)width - 1, y + (float)height - 1));
	};

	if (fHasMonitors) {
		int count = 0;
		XRRMonitorInfo* infos = XRRGetMonitors(fConnection, fRoot, True,
			&count);
		if (infos != nullptr) {
			for (int i = 0; i < count; i++) {
				add(infos[i].x, infos[i].y, (unsigned int)infos[i].width,
					(unsigned int)infos[i].height);
			}
			XRRFreeMonitors(infos);
		}
		if (!monitors.empty())
			return monitors;
	}

	// Asks for the configuration the server already holds, without a slow probe of the outputs.
	XRRScreenResources* resources = XRRGetScreenResourcesCurrent(fConnection,
		fRoot);
	if (resources == nullptr)
		return monitors;
	for (int i = 0; i < resources->ncrtc; i++) {
		XRRCrtcInfo* crtc = XRRGetCrtcInfo(fConnection, resources,
			resources->crtcs[i]);
		if (crtc == nullptr)
			continue;
		if (crtc->mode != None && crtc->noutput > 0)
			add(crtc->x, crtc->y, crtc->width, crtc->height);
		XRRFreeCrtcInfo(crtc);
	}
	XRRFreeScreenResources(resources);
	return monitors;
}


bool
RandrMonitors::IsChange(XEvent& event) const
{
	if (!fPresent)
		return false;
	if (event.type == fEventBase + RRScreenChangeNotify) {
		// Xlib caches the screen's size and needs this call to refresh it.
		XRRUpdateConfiguration(&event);
		return true;
	}
	return event.type == fEventBase + RRNotify;
}

} // namespace

} // namespace BPrivate


// Null only when memory runs out; without RandR the caller still gets an object.
extern "C" BPrivate::X11Monitors*
be_open_randr_monitors(::Display* connection, Window root)
{
	return new (std::nothrow) BPrivate::RandrMonitors(connection, root);
}
