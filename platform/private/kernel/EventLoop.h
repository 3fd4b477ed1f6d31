// The loop that each of the platform's private threads runs: the X
// display's, the clipboard's, the bus's and the socket server's. It sleeps
// in poll on the descriptors it watches and on an eventfd that other
// threads ring, with the earliest of its timers (and of what the owner
// adds through Hooks::deadline) as the timeout: no turn is taken without
// a ready descriptor, a piece of work, a wake or a deadline.
//
// A turn: the work posted so far runs, in the order posted; then the timers
// that are due; then Hooks::beforeSleep; then the thread sleeps, wakes, runs
// Hooks::afterWake and calls each watcher whose descriptor is ready.
//
// Threads: Post, Call, Wake, Quit, Abandon, Stop, InLoopThread and Ended from
// any thread; Watch, SetEvents, Unwatch, After and Cancel from the loop's own
// thread only (or before it runs); SetHooks before it runs. Callbacks run in
// the loop's thread. Post with a reply (Call) is how code runs in another
// thread of the platform's.
#ifndef _PRIVATE_EVENT_LOOP_H
#define _PRIVATE_EVENT_LOOP_H

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <poll.h>

#include <OS.h>

namespace BPrivate {

class EventLoop {
public:
	typedef uint64 Id;

	struct Hooks {
		// Before each sleep: false takes another turn at once instead.
		std::function<bool()> beforeSleep;
		// Right after each sleep, before the watchers.
		std::function<void()> afterWake;
		// Before each sleep: the system_time() by which the thread must
		// wake besides its timers; B_INFINITE_TIMEOUT for none.
		std::function<bigtime_t()> deadline;
		// Held by the loop's thread while it runs, except while it sleeps
		// in poll: what the thread shares with others is theirs to use
		// then. Not owned.
		std::mutex* awakeLock = nullptr;
	};

	// Null, with the reason in *error, when no eventfd can be made.
	static std::unique_ptr<EventLoop> Create(std::string* error);
	// Stops. Never from the loop's own thread, which would go on with a
	// loop that is gone.
	~EventLoop();

	EventLoop(const EventLoop&) = delete;
	EventLoop& operator=(const EventLoop&) = delete;

	void SetHooks(Hooks hooks);
	// In a thread of its own, named so that a look at the process's
	// threads tells who is who (at most 15 characters).
	void Start(const char* name);
	// In the calling thread, until the loop ends.
	void Run();

	// False, with the work destroyed unrun, once the loop is ending. Work
	// small enough for std::function to hold in place (two pointers) is
	// posted without allocating once the queue has grown to what is posted
	// between two turns.
	bool Post(std::function<void()> work);
	// Post with a reply: the future holds what work returns, or (broken
	// promise) says that the loop ended before running it. Never wait on
	// it in the loop's own thread.
	template<typename Work>
	std::future<std::invoke_result_t<Work>> Call(Work work);
	// One more turn.
	void Wake();
	// Ends after the work already posted; what is posted later is dropped.
	void Quit();
	// Ends as soon as the piece of work under way returns: the rest is
	// dropped unrun (a waiter on it hears so at once).
	void Abandon();
	// Quits, then waits for a thread of Start's to end (from that very
	// thread, only quits).
	void Stop();
	bool InLoopThread() const;
	bool Ended() const;

	// A watcher's ready gets the descriptor's revents. Events 0 leaves the
	// descriptor out of the poll until SetEvents.
	Id Watch(int fd, short events, std::function<void(short revents)> ready);
	void SetEvents(Id watch, short events);
	void Unwatch(Id watch);
	// Runs work once, after delay; the id cancels it.
	Id After(bigtime_t delay, std::function<void()> work);
	void Cancel(Id timer);

private:
	explicit EventLoop(int wakeFd);

	void RunWork();
	void RunTimers();
	int PollTimeout() const;
	void Sleep(std::unique_lock<std::mutex>* awake);
	bool Stopping();
	void DropWork();

	const int fWakeFd;
	Hooks fHooks;

	mutable std::mutex fLock;
	std::vector<std::function<void()>> fWork;
	bool fStopping;
	std::atomic<bool> fAbandoned;
	std::atomic<bool> fEnded;
	std::atomic<bool> fWakePending;
	std::atomic<std::thread::id> fLoopThread;

	// Loop thread only.
	std::vector<std::function<void()>> fRunning; // fWork as it is run
	struct Watcher {
		int fd;
		short events;
		std::function<void(short)> ready;
	};
	std::map<Id, Watcher> fWatchers;
	std::map<Id, std::pair<bigtime_t, std::function<void()>>> fTimers;
	std::vector<pollfd> fPolled;
	std::vector<Id> fPolledIds;
	std::vector<Id> fDue;
	Id fNextId;

	std::thread fThread;
};


template<typename Work>
std::future<std::invoke_result_t<Work>>
EventLoop::Call(Work work)
{
	typedef std::invoke_result_t<Work> Result;
	// Shared, so that the posted function stays copyable; dropped unrun,
	// it breaks the promise.
	auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
	std::future<Result> result = task->get_future();
	Post([task] { (*task)(); });
	return result;
}

} // namespace BPrivate

#endif // _PRIVATE_EVENT_LOOP_H
