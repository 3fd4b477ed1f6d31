// The thread that serves the session bus for the tray's status notifier
// items. It sleeps in poll on the file descriptors of its connections and
// on an eventfd that other threads use to hand it work, with the earliest
// deadline of the connections and of its own timers as the timeout: no
// turn is taken without a message, a piece of work or a deadline.
//
// Every sd-bus call on a connection added here is made in this thread
// (sd-bus connections are not thread-safe), so all work on them is posted.
#ifndef STATUS_NOTIFIER_BUS_LOOP_H
#define STATUS_NOTIFIER_BUS_LOOP_H

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <OS.h>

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
	bool InLoopThread() const;

	// Loop thread only (or before Start). A connection that the bus closes
	// (the daemon ended) leaves the loop, and closed runs.
	void Add(sd_bus* bus, std::function<void()> closed);
	void Remove(sd_bus* bus);
	// Runs work once, after delay; the id cancels it.
	uint64 After(bigtime_t delay, std::function<void()> work);
	void Cancel(uint64 timer);

private:
	explicit BusLoop(int wakeFd);

	void Run();
	void RunWork();
	void RunTimers();
	int PollTimeout() const;
	bool Has(sd_bus* bus) const;
	void Process(sd_bus* bus);

	const int fWakeFd;

	std::mutex fLock;
	std::vector<std::function<void()>> fWork;
	bool fStopping;
	std::atomic<bool> fWakePending;

	// Loop thread only.
	std::vector<std::function<void()>> fRunning; // fWork as it is run
	struct Connection {
		sd_bus* bus;
		std::function<void()> closed;
	};
	std::vector<Connection> fBuses;
	std::map<uint64, std::pair<bigtime_t, std::function<void()>>> fTimers;
	uint64 fNextTimer;

	std::thread fThread;
};

} // namespace BPrivate

#endif // STATUS_NOTIFIER_BUS_LOOP_H
