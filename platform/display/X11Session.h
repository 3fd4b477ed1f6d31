// The process's X display across the servers that come and go under it:
// a desktop may end its X server (one started on demand, when its last
// client is gone) and start another on the same DISPLAY later.
//
// It hands out surfaces that outlive the connection they were made on.
// While a server answers, each one shows through a surface of the current
// X11Display. When the server goes, every surface is left dormant: it
// keeps what it was told (frame, title, shown or not) and shows nothing.
// A new connection is made on demand only, through DISPLAY as the process
// has it, when a window is made, shown or activated, so that a server
// started on demand is not started for nothing; then every dormant
// surface shows again on the new server, and its window is asked to draw
// again. A window that cannot show says so in one line on standard error,
// once each time it finds no server.
//
// Locks: the session's lock guards the current connection and the list of
// surfaces; each surface has a lock of its own for its state. The
// session's lock may be held while a surface's is taken, never the other
// way round, so a surface calls back into the session with its own lock
// released. A dead connection's surfaces are let go on a thread of the
// session's callers, never on that connection's own thread, and the
// connection itself only once its thread has done all it will.
//
// Surfaces must be gone before the session is deleted (the process's
// Default() display never is).
#ifndef _X11_SESSION_H
#define _X11_SESSION_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Display.h"

namespace BPrivate {

class X11Display;
class X11SessionSurface;

class X11Session : public Display {
public:
	// Connects through DISPLAY. Null, with the reason in *error, when no
	// server answers there now.
	static std::unique_ptr<X11Session> Open(std::string* error);
	~X11Session() override;

	bool IsHeadless() const override;
	std::unique_ptr<Surface> CreateSurface(const SurfaceOptions& options,
		BMessenger events) override;
	BRect ScreenFrame() const override;
	std::vector<BRect> Monitors() const override;
	void GetPointer(BPoint* where, uint32* buttons) const override;
	// The current server's, or the last one's while there is none.
	int32 Scale() const override;
	void WatchLoss(std::function<void()> lost) override;
	void AfterSurfacesGone(std::function<void()> work) override;

	// Whether a server answers now (as far as the session knows).
	bool IsConnected() const;

private:
	friend class X11SessionSurface;

	X11Session() = default;

	// What a dormant surface lets go of, to be let go of outside the locks.
	struct Released;

	// With fLock held: the connection that is there, made now if need be
	// (null, with the reason in *error, when no server answers). A
	// connection found lost is forgotten on the way (*forgot), its
	// surfaces' parts put in *released.
	std::shared_ptr<X11Display> _Current(std::string* error, bool* forgot,
		std::vector<Released>* released);
	// With fLock held: lets the display go if it is the current one, and
	// says so; whoever did then tells the watchers.
	bool _Forget(X11Display* display, std::vector<Released>* released);
	// The display thread's `lost` function.
	void _Lost(X11Display* display);
	void _TellWatchers();
	// Lets go of the connections that have gone, once their threads are
	// done.
	void _Bury();
	// Makes the dormant surfaces show on the current connection, making
	// one if need be; false when no server answers.
	bool _Revive();
	// Attaches every dormant surface to the current display, with fLock
	// held; the windows that are to draw again go in *redraw.
	void _AttachAll(const std::shared_ptr<X11Display>& display,
		std::vector<BMessenger>* redraw);

	void _Unregister(X11SessionSurface* surface);

	mutable std::mutex fLock;
	std::shared_ptr<X11Display> fCurrent;
	std::vector<std::shared_ptr<X11Display>> fGone;
	std::vector<X11SessionSurface*> fSurfaces;
	std::vector<std::function<void()>> fWatchers;
	// What the last server was like, for the time without one.
	std::string fName;
	BRect fScreenFrame;
	std::vector<BRect> fMonitors;
	int32 fScale = 1;
};

} // namespace BPrivate

#endif // _X11_SESSION_H
