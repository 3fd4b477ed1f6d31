#include "X11Tray.h"

#include <algorithm>
#include <string>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <AppDefs.h>
#include <Message.h>

#include "X11Display.h"
#include "X11TrayIcon.h"
#include "X11WindowHints.h"

namespace BPrivate {

namespace {

constexpr long kSystemTrayRequestDock = 0;
// How often an icon that a tray let go of asks it again.
constexpr int kMaxRedocks = 3;

// The fallback window's margin and the gap between its icons.
constexpr int kFallbackPadding = 2;
constexpr int kFallbackSpacing = 2;

constexpr bigtime_t kQuitTimeout = 100000;

} // namespace


X11Tray::X11Tray(X11Display& display) :
	fDisplay(display),
	fManager(None),
	fFallback(None),
	fFallbackMapped(false),
	fFallbackWidth(0),
	fCompositorSelection(None)
{
}


X11Tray::~X11Tray()
{
	if (fFallback != None && !fDisplay.IsLost())
		XDestroyWindow(fDisplay.Connection(), fFallback);
}


void
X11Tray::Start()
{
	LookForManager();
}


bool
X11Tray::HandleEvent(const XEvent& event)
{
	::Display* display = fDisplay.Connection();
	const X11Atoms& atoms = fDisplay.Atoms();

	switch (event.type) {
		case ClientMessage:
		{
			const XClientMessageEvent& message = event.xclient;
			if (message.window == fDisplay.Root()
				&& message.message_type == atoms.manager && message.format == 32
				&& (Atom)message.data.l[1] == atoms.systemTraySelection) {
				// A tray has started, or started again.
				Window manager = (Window)message.data.l[2];
				XSelectInput(display, manager, StructureNotifyMask);
				ManagerChanged(manager);
				return true;
			}
			if (fFallback == None || message.window != fFallback)
				return false;
			if (message.message_type == atoms.wmProtocols
				&& message.format == 32) {
				Atom protocol = (Atom)message.data.l[0];
				if (protocol == atoms.wmDeleteWindow)
					SendQuitRequests();
				else if (protocol == atoms.netWmPing) {
					XEvent reply = event;
					reply.xclient.window = fDisplay.Root();
					XSendEvent(display, fDisplay.Root(), False,
						SubstructureRedirectMask | SubstructureNotifyMask,
						&reply);
				}
			}
			return true;
		}

		case DestroyNotify:
		{
			Window gone = event.xdestroywindow.window;
			bool watched = std::find(fWatched.begin(), fWatched.end(), gone)
				!= fWatched.end();
			if (watched)
				std::erase(fWatched, gone);
			if (fManager != None && gone == fManager) {
				// The tray has ended; another may already have taken over.
				fManager = None;
				LookForManager();
				ManagerChanged(fManager);
				return true;
			}
			return watched;
		}

		case ConfigureNotify:
		{
			Window moved = event.xconfigure.window;
			if (moved != fFallback
				&& std::find(fWatched.begin(), fWatched.end(), moved)
					== fWatched.end())
				return false;
			RefreshOrigins();
			return true;
		}

		case ReparentNotify:
		case MapNotify:
		case UnmapNotify:
		{
			Window changed = event.xany.window;
			if (changed != fFallback
				&& std::find(fWatched.begin(), fWatched.end(), changed)
					== fWatched.end())
				return false;
			if (event.type == ReparentNotify)
				WatchAncestors();
			RefreshOrigins();
			return true;
		}

		default:
			return false;
	}
}


void
X11Tray::Add(X11TrayIcon* icon)
{
	if (Find(icon) != nullptr)
		return;
	fIcons.push_back({ icon, Place::Docking, 0, 0 });
	if (fManager != None && icon->MayDock())
		Dock(fIcons.back());
	else
		ToFallback(fIcons.back());
}


void
X11Tray::Remove(X11TrayIcon* icon, bool destroying)
{
	auto found = std::find_if(fIcons.begin(), fIcons.end(),
		[icon](const Icon& entry) { return entry.window == icon; });
	if (found == fIcons.end())
		return;
	Place place = found->place;
	fIcons.erase(found);

	Window id = icon->Id();
	if (!destroying && id != None) {
		// Taken back from the tray: the embedder notices it leave.
		::Display* display = fDisplay.Connection();
		XUnmapWindow(display, id);
		XReparentWindow(display, id, fDisplay.Root(), 0, 0);
	}
	if (place == Place::Fallback)
		LayoutFallback();
	else
		WatchAncestors();
}


void
X11Tray::Resized(X11TrayIcon* icon)
{
	Icon* entry = Find(icon);
	if (entry != nullptr && entry->place == Place::Fallback)
		LayoutFallback();
}


void
X11Tray::Reparented(X11TrayIcon* icon, Window parent)
{
	Icon* entry = Find(icon);
	if (entry == nullptr)
		return;
	if (parent == fFallback && fFallback != None) {
		entry->place = Place::Fallback;
	} else if (parent == fDisplay.Root()) {
		// Back at the root: our own step on the way into a tray, or the
		// tray let go of it. A tray that ended has the server give its
		// icons back (its end then sends them to the fallback); a tray
		// still cleaning up after an earlier stay of the icon may pull it
		// out of its new place: asking again settles that. A tray that
		// keeps refusing gets the icon shown in the fallback instead.
		if (entry->place == Place::Docked) {
			if (fManager != None && icon->MayDock()
				&& entry->redocks < kMaxRedocks) {
				entry->redocks++;
				Dock(*entry);
			} else
				ToFallback(*entry);
		} else if (entry->place == Place::Fallback) {
			// Taken out of the fallback by someone else: the server, for a
			// tray that ended with the icon in its save-set after it had
			// come here. Back it goes.
			ToFallback(*entry);
		}
	} else {
		entry->place = Place::Docked;
		icon->SetDocked(true);
		icon->ParentChanged(parent);
	}
	WatchAncestors();
}


void
X11Tray::TookIn(X11TrayIcon* icon, unsigned long serial)
{
	// A notice's serial is that of the last of our requests the server had
	// seen: one from before the request names an earlier stay.
	Icon* entry = Find(icon);
	if (entry != nullptr && entry->place == Place::Docking
		&& serial >= entry->asked)
		entry->place = Place::Docked;
}


// #pragma mark - Private


X11Tray::Icon*
X11Tray::Find(X11TrayIcon* window)
{
	for (Icon& icon : fIcons) {
		if (icon.window == window)
			return &icon;
	}
	return nullptr;
}


void
X11Tray::LookForManager()
{
	::Display* display = fDisplay.Connection();
	// Held so that the owner cannot end between the question and the
	// watch on it: its DestroyNotify would be lost.
	XGrabServer(display);
	Window owner = XGetSelectionOwner(display,
		fDisplay.Atoms().systemTraySelection);
	if (owner != None)
		XSelectInput(display, owner, StructureNotifyMask);
	XUngrabServer(display);
	XFlush(display);
	fManager = owner;
}


void
X11Tray::ManagerChanged(Window manager)
{
	fManager = manager;
	for (Icon& icon : fIcons) {
		icon.redocks = 0;
		if (manager != None && icon.window->MayDock())
			Dock(icon);
		else if (icon.place != Place::Fallback)
			ToFallback(icon);
	}
	WatchAncestors();
}


void
X11Tray::Dock(Icon& icon)
{
	if (icon.window->Id() == None || fManager == None
		|| !icon.window->MayDock())
		return;
	// An icon with alpha shows the panel through its margin only where a
	// compositing manager blends it in; elsewhere the server shows the
	// margin's bits as they are, black. Without one, the icon takes the
	// display's visual and borrows the tray's background instead.
	icon.window->UseTrayVisual(IsComposited() ? ManagerVisual() : 0);
	Window id = icon.window->Id();
	::Display* display = fDisplay.Connection();
	if (icon.place == Place::Fallback)
		LeaveFallback(icon);
	else
		XUnmapWindow(display, id);
	icon.window->PrepareForEmbedder();
	icon.place = Place::Docking;
	icon.window->SetDocked(false);

	XEvent event = {};
	event.xclient.type = ClientMessage;
	// The manager's window, not the icon's: trays that route the message
	// by this field ignore a request that names the icon here.
	event.xclient.window = fManager;
	event.xclient.message_type = fDisplay.Atoms().systemTrayOpcode;
	event.xclient.format = 32;
	event.xclient.data.l[0] = CurrentTime;
	event.xclient.data.l[1] = kSystemTrayRequestDock;
	event.xclient.data.l[2] = (long)id;
	icon.asked = NextRequest(display);
	XSendEvent(display, fManager, False, NoEventMask, &event);
}


void
X11Tray::ToFallback(Icon& icon)
{
	if (icon.window->Id() == None)
		return;
	icon.window->UseTrayVisual(0);
	Window id = icon.window->Id();
	if (fFallback == None)
		CreateFallback(*icon.window);
	::Display* display = fDisplay.Connection();
	icon.window->PrepareForEmbedder();
	XReparentWindow(display, id, fFallback, 0, 0);
	XMapWindow(display, id);
	icon.place = Place::Fallback;
	icon.window->SetDocked(false);
	LayoutFallback();
}


VisualID
X11Tray::ManagerVisual() const
{
	Atom type;
	int format;
	unsigned long count;
	unsigned long after;
	unsigned char* data = nullptr;
	VisualID visual = 0;
	if (XGetWindowProperty(fDisplay.Connection(), fManager,
			fDisplay.Atoms().systemTrayVisual, 0, 1, False, XA_VISUALID, &type,
			&format, &count, &after, &data)
			== Success
		&& data != nullptr && format == 32 && count == 1)
		visual = (VisualID) * (const unsigned long*)data;
	if (data != nullptr)
		XFree(data);
	return visual;
}


bool
X11Tray::IsComposited()
{
	::Display* display = fDisplay.Connection();
	if (fCompositorSelection == None) {
		std::string name = "_NET_WM_CM_S"
			+ std::to_string(fDisplay.ScreenNumber());
		fCompositorSelection = XInternAtom(display, name.c_str(), False);
	}
	return XGetSelectionOwner(display, fCompositorSelection) != None;
}


void
X11Tray::LeaveFallback(Icon& icon)
{
	Window id = icon.window->Id();
	::Display* display = fDisplay.Connection();
	XUnmapWindow(display, id);
	XReparentWindow(display, id, fDisplay.Root(), 0, 0);
	icon.place = Place::Docking;
	LayoutFallback();
}


void
X11Tray::CreateFallback(const X11TrayIcon& first)
{
	::Display* display = fDisplay.Connection();
	const X11Atoms& atoms = fDisplay.Atoms();

	// In the colours of the icons' window.
	XSetWindowAttributes attributes = {};
	attributes.background_pixel = fDisplay.PixelFor(first.Background());
	attributes.border_pixel = 0;
	attributes.colormap = fDisplay.WindowColormap();
	attributes.event_mask = StructureNotifyMask;
	fFallback = XCreateWindow(display, fDisplay.Root(), 0, 0, 1, 1, 0,
		fDisplay.Depth(), InputOutput, fDisplay.WindowVisual(),
		CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);

	// Named after the service that shows the icons.
	std::string name = first.ClassName().empty() ? "Tray" : first.ClassName();
	XStoreName(display, fFallback, name.c_str());
	XChangeProperty(display, fFallback, atoms.netWmName, atoms.utf8String, 8,
		PropModeReplace, (const unsigned char*)name.data(), (int)name.size());
	XClassHint classHint;
	classHint.res_name = const_cast<char*>(name.c_str());
	classHint.res_class = const_cast<char*>(name.c_str());
	XSetClassHint(display, fFallback, &classHint);
	XWMHints wmHints = {};
	wmHints.flags = InputHint | StateHint;
	wmHints.input = False;
	wmHints.initial_state = NormalState;
	XSetWMHints(display, fFallback, &wmHints);
	Atom protocols[] = { atoms.wmDeleteWindow, atoms.netWmPing };
	XSetWMProtocols(display, fFallback, protocols, 2);
	long pid = getpid();
	XChangeProperty(display, fFallback, atoms.netWmPid, XA_CARDINAL, 32,
		PropModeReplace, (const unsigned char*)&pid, 1);
	// A small tool window of a fixed size: window managers give it a
	// light frame, and no way to stretch or maximise it.
	X11WindowHints::SetType(display, atoms, fFallback,
		atoms.netWmWindowTypeUtility);
	X11WindowHints::SetFixedSize(display, atoms, fFallback);
	fFallbackMapped = false;
}


void
X11Tray::LayoutFallback()
{
	if (fFallback == None)
		return;
	::Display* display = fDisplay.Connection();

	int x = kFallbackPadding;
	int height = 0;
	int count = 0;
	for (Icon& icon : fIcons) {
		if (icon.place != Place::Fallback || icon.window->Id() == None)
			continue;
		int width = icon.window->ContentWidth();
		int iconHeight = icon.window->ContentHeight();
		XMoveResizeWindow(display, icon.window->Id(), x, kFallbackPadding,
			width, iconHeight);
		x += width + kFallbackSpacing;
		height = std::max(height, iconHeight);
		count++;
	}

	if (count == 0) {
		if (fFallbackMapped) {
			XWithdrawWindow(display, fFallback, fDisplay.ScreenNumber());
			fFallbackMapped = false;
		}
		return;
	}

	int width = x - kFallbackSpacing + kFallbackPadding;
	height += 2 * kFallbackPadding;
	XSizeHints hints = {};
	// Placed by its top right corner, frame and all.
	hints.flags = PSize | PMinSize | PMaxSize | PWinGravity;
	hints.width = hints.min_width = hints.max_width = width;
	hints.height = hints.min_height = hints.max_height = height;
	hints.win_gravity = NorthEastGravity;
	if (!fFallbackMapped) {
		// First shown in the top right corner, where trays usually are;
		// after that the user (or window manager) decides.
		BRect screen = fDisplay.RootFrame();
		hints.flags |= PPosition;
		hints.x = (int)screen.right + 1 - width;
		hints.y = 0;
		XMoveResizeWindow(display, fFallback, hints.x, hints.y, width, height);
		XSetWMNormalHints(display, fFallback, &hints);
		XMapRaised(display, fFallback);
		fFallbackMapped = true;
	} else {
		// Grows leftwards from the right edge, and never off the screen.
		int screenWidth = (int)fDisplay.RootFrame().right + 1;
		int left = 0;
		int top = 0;
		Window child;
		XTranslateCoordinates(display, fFallback, fDisplay.Root(), 0, 0, &left,
			&top, &child);
		XWindowChanges changes = {};
		unsigned int mask = CWWidth | CWHeight;
		changes.width = width;
		changes.height = height;
		if (left + fFallbackWidth >= screenWidth
			|| left + width > screenWidth) {
			changes.x = std::max(0, screenWidth - width);
			mask |= CWX;
		}
		XSetWMNormalHints(display, fFallback, &hints);
		XConfigureWindow(display, fFallback, mask, &changes);
	}
	fFallbackWidth = width;
}


void
X11Tray::WatchAncestors()
{
	::Display* display = fDisplay.Connection();
	Window root = fDisplay.Root();

	// Every window between a docked icon and the root.
	std::vector<Window> wanted;
	for (const Icon& icon : fIcons) {
		if (icon.place == Place::Fallback)
			continue;
		Window current = icon.window->Id();
		while (current != None) {
			Window rootReturn;
			Window parent = None;
			Window* children = nullptr;
			unsigned int count = 0;
			if (XQueryTree(display, current, &rootReturn, &parent, &children,
					&count)
				== 0)
				break;
			if (children != nullptr)
				XFree(children);
			if (parent == None || parent == root)
				break;
			if (std::find(wanted.begin(), wanted.end(), parent) == wanted.end())
				wanted.push_back(parent);
			current = parent;
		}
	}

	for (Window window : wanted) {
		if (std::find(fWatched.begin(), fWatched.end(), window)
			== fWatched.end())
			XSelectInput(display, window, StructureNotifyMask);
	}
	for (Window window : fWatched) {
		// The tray's own window stays watched for its end.
		if (window != fManager
			&& std::find(wanted.begin(), wanted.end(), window) == wanted.end())
			XSelectInput(display, window, NoEventMask);
	}
	fWatched = std::move(wanted);
}


void
X11Tray::RefreshOrigins()
{
	for (Icon& icon : fIcons)
		icon.window->RefreshOrigin();
}


void
X11Tray::SendQuitRequests()
{
	// Closing the fallback asks each window behind its icons, once.
	std::vector<BMessenger> asked;
	for (const Icon& icon : fIcons) {
		if (icon.place != Place::Fallback)
			continue;
		const BMessenger& events = icon.window->Events();
		if (std::find(asked.begin(), asked.end(), events) != asked.end())
			continue;
		asked.push_back(events);
		BMessage quit(B_QUIT_REQUESTED);
		icon.window->Send(quit, kQuitTimeout);
	}
}

} // namespace BPrivate
