// The thread that serves the session bus for the tray's status notifier
// items: an EventLoop that watches its connections' descriptors and wakes
// by the earliest of their deadlines. Each turn, after the posted work and
// the timers, every connection reads and writes what it has, so that what
// the work queued goes out before the thread sleeps.
//
// Every sd-bus call on a connection added here is made by one thread at a
// time (sd-bus connections are not thread-safe): by this thread, which
// holds the loop's awake lock except while it sleeps, or by another thread
// that takes that lock while it sleeps (RunIfAsleep). Anything else is
// posted.
#ifndef STATUS_NOTIFIER_BUS_LOOP_H
#define STATUS_NOTIFIER_BUS_LOOP_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <OS.h>

#include "EventLoop.h"

struct sd_bus;

namespace BPrivate {

class BusLoop {
public:
	// Null, with the reason in *error, when no eventfd can be made.
	static std::unique_ptr<BusLoop> Create(std::string* error);
	// Stops the thread (not from the thread itself).
	~BusLoop();

	BusLoop(const BusLoop&) = delete;
	BusLoop& operator=(const BusLoop&) = delete;

	void Start();
	// Ends the thread after the work already posted; work posted later is
	// dropped unrun.
	void Stop();

	// Any thread. Work small enough for std::function to hold in place
	// (two pointers) is posted without allocating, once the queue has
	// grown to what is posted between two turns.
	void Post(std::function<void()> work);
	bool InLoopThread() const { return fLoop->InLoopThread(); }
	// Any thread but the loop's: runs work at once in the calling thread,
	// as if in the loop's, when the loop's thread sleeps in poll with no
	// posted work left to run, so that what work sends leaves without
	// waking it; false, with work not run, while the loop's thread is busy,
	// while work posted earlier waits (which must come first) or once the
	// loop has ended: post it then. The loop's thread wakes afterwards only
	// when a connection has something left to write. Never blocks on the loop's
	// thread.
	template<typename Work> bool RunIfAsleep(Work&& work);

	// Loop thread only (or before Start). A connection that the bus closes
	// (the daemon ended) leaves the loop, and closed runs.
	void Add(sd_bus* bus, std::function<void()> closed);
	void Remove(sd_bus* bus);
	// Runs work once, after delay; the id cancels it.
	uint64 After(bigtime_t delay, std::function<void()> work)
	{
		return fLoop->After(delay, std::move(work));
	}
	void Cancel(uint64 timer) { fLoop->Cancel(timer); }

private:
	explicit BusLoop(std::unique_ptr<EventLoop> loop);

	bool ProcessAll();
	void WakeIfWriting();
	bigtime_t Deadline() const;
	bool Has(sd_bus* bus) const;
	void Process(sd_bus* bus);

	std::unique_ptr<EventLoop> fLoop;
	// Held by the loop's thread except while it sleeps (Hooks::awakeLock).
	std::mutex fAwake;
	// Work posted and not yet run: counted up before it is queued, down
	// by the loop right after it has run.
	std::atomic<int32> fQueued;

	// Loop thread only, or under fAwake.
	struct Connection {
		sd_bus* bus;
		std::function<void()> closed;
		int fd;
		EventLoop::Id watch;
	};
	std::vector<Connection> fBuses;
	std::vector<sd_bus*> fProcessing; // fBuses as a turn processes them
};


template<typename Work>
bool
BusLoop::RunIfAsleep(Work&& work)
{
	std::unique_lock<std::mutex> awake(fAwake, std::try_to_lock);
	if (!awake.owns_lock() || fQueued.load() != 0 || fLoop->Ended())
		return false;
	work();
	WakeIfWriting();
	return true;
}

} // namespace BPrivate

#endif // STATUS_NOTIFIER_BUS_LOOP_H
