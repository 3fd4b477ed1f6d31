/*
 * Runs posted work, timers and descriptor watchers on one thread, which sleeps in poll() and is
 * woken through an eventfd. A turn runs the queue, then due timers, then the beforeSleep hook, and
 * Sleep() calls the watchers whose descriptors are ready. fLock guards only the queue and
 * fStopping; the watchers, timers and hooks have no lock, so once the loop runs they belong to its
 * thread. Quit() lets queued work finish first, while Abandon() ends the loop after the callback
 * in progress.
 */
#include "EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace BPrivate {

namespace {

constexpr size_t kQueueRoom = 16;

} // namespace


std::unique_ptr<EventLoop>
EventLoop::Create(std::string* error)
{
	int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fd < 0) {
		if (error != nullptr)
			*error = "eventfd failed";
		return nullptr;
	}
	return std::unique_ptr<EventLoop>(new EventLoop(fd));
}


EventLoop::EventLoop(int wakeFd) :
	fWakeFd(wakeFd),
	fStopping(false),
	fAbandoned(false),
	fEnded(false),
	fWakePending(false),
	fNextId(1)
{
	// Room for what a few ticks post between two turns, from the start.
	fWork.reserve(kQueueRoom);
	fRunning.reserve(kQueueRoom);
	fPolled.reserve(kQueueRoom);
	fPolledIds.reserve(kQueueRoom);
	fDue.reserve(kQueueRoom);
}


EventLoop::~EventLoop()
{
	Stop();
	// Still joinable only if Stop() was called on the loop's own thread, and destroying a joinable
	// std::thread would end the process.
	if (fThread.joinable())
		fThread.detach();
	DropWork();
	close(fWakeFd);
}


void
EventLoop::SetHooks(Hooks hooks)
{
	fHooks = std::move(hooks);
}


void
EventLoop::Start(const char* name)
{
	std::string copy = name != nullptr ? name : "";
	// Linux takes thread names of at most 15 characters and refuses longer ones, hence the cut.
	fThread = std::thread([this, copy] {
		if (!copy.empty())
			pthread_setname_np(pthread_self(), copy.substr(0, 15).c_str());
		Run();
	});
}


// False means the loop is stopping and the work was not queued. True is no promise that it runs,
// as Abandon() drops what is still waiting.
bool
EventLoop::Post(std::function<void()> work)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fStopping)
			return false;
		fWork.push_back(std::move(work));
	}
	Wake();
	return true;
}


// Wakes are merged: ten posts during one sleep write to the eventfd once, until Sleep() reads it
// and clears the flag.
void
EventLoop::Wake()
{
	if (fWakePending.exchange(true))
		return;
	uint64_t one = 1;
	while (write(fWakeFd, &one, sizeof(one)) < 0 && errno == EINTR)
		;
}


void
EventLoop::Quit()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fStopping)
			return;
		fStopping = true;
	}
	// Rung even with a wake pending: that one may already be read.
	uint64_t one = 1;
	while (write(fWakeFd, &one, sizeof(one)) < 0 && errno == EINTR)
		;
}


// On the loop's own thread this only asks for the end, since a thread cannot join itself.
void
EventLoop::Stop()
{
	Quit();
	if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id())
		fThread.join();
}


void
EventLoop::Abandon()
{
	// Set before Quit() rings, so that the woken loop already sees it.
	fAbandoned.store(true, std::memory_order_release);
	Quit();
}


bool
EventLoop::InLoopThread() const
{
	return fLoopThread.load(std::memory_order_acquire)
		== std::this_thread::get_id();
}


bool
EventLoop::Ended() const
{
	return fEnded.load(std::memory_order_acquire);
}


// The descriptor stays the caller's and is not closed here. The watch counts from the next
// Sleep(), which builds its poll list anew.
EventLoop::Id
EventLoop::Watch(int fd, short events, std::function<void(short)> ready)
{
	Id id = fNextId++;
	fWatchers.emplace(id, Watcher{ fd, events, std::move(ready) });
	return id;
}


// Zero events pauses a watch without removing it; an unknown id is ignored.
void
EventLoop::SetEvents(Id watch, short events)
{
	auto found = fWatchers.find(watch);
	if (found != fWatchers.end())
		found->second.events = events;
}


void
EventLoop::Unwatch(Id watch)
{
	fWatchers.erase(watch);
}


// Fires once, after a delay in microseconds. A timer added by another timer's work waits for the
// next turn even with a delay of 0, as RunTimers() has by then chosen what is due.
EventLoop::Id
EventLoop::After(bigtime_t delay, std::function<void()> work)
{
	Id id = fNextId++;
	fTimers.emplace(id, std::make_pair(system_time() + delay, std::move(work)));
	return id;
}


void
EventLoop::Cancel(Id timer)
{
	fTimers.erase(timer);
}


void
EventLoop::Run()
{
	fLoopThread.store(std::this_thread::get_id(), std::memory_order_release);
	// Held through the whole turn except during poll(), so others holding this lock know that no
	// callback is running.
	std::unique_lock<std::mutex> awake;
	if (fHooks.awakeLock != nullptr)
		awake = std::unique_lock<std::mutex>(*fHooks.awakeLock);
	while (true) {
		RunWork();
		if (Stopping())
			break;
		RunTimers();
		if (Stopping())
			break;
		// A hook that returns false asks for another turn in place of sleep.
		if (fHooks.beforeSleep && !fHooks.beforeSleep())
			continue;
		if (Stopping())
			break;
		Sleep(&awake);
	}
	// Whoever waits on work that will never run hears so now; what the
	// work held goes while the lock is still held.
	DropWork();
	if (awake.owns_lock())
		awake.unlock();
	fEnded.store(true, std::memory_order_release);
	fLoopThread.store(std::thread::id(), std::memory_order_release);
}


// A quit takes effect only once the queue is empty; since Post() refuses work by then, the queue
// can only shrink.
bool
EventLoop::Stopping()
{
	if (fAbandoned.load(std::memory_order_acquire))
		return true;
	std::lock_guard<std::mutex> lock(fLock);
	return fStopping && fWork.empty();
}


void
EventLoop::DropWork()
{
	std::vector<std::function<void()>> dropped;
	{
		std::lock_guard<std::mutex> lock(fLock);
		dropped.swap(fWork);
	}
	// Destroyed outside the lock: a dropped task's waiter may post again.
	dropped.clear();
	fRunning.clear();
}


void
EventLoop::RunWork()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		// Swapping lets work post again without waiting on fLock; what it posts runs in the next
		// turn, so timers and watchers get theirs.
		fRunning.swap(fWork);
	}
	for (std::function<void()>& each : fRunning) {
		if (fAbandoned.load(std::memory_order_acquire))
			break;
		each();
	}
	// Both lists keep their room, so that posting allocates nothing once
	// they have grown to what a turn posts.
	fRunning.clear();
}


void
EventLoop::RunTimers()
{
	if (fTimers.empty())
		return;
	bigtime_t now = system_time();
	// Ids are gathered first because the work may add or cancel timers, which would upset a walk
	// over the map.
	fDue.clear();
	for (auto& [id, timer] : fTimers) {
		if (timer.first <= now)
			fDue.push_back(id);
	}
	for (Id id : fDue) {
		// One timer's work may cancel another.
		auto found = fTimers.find(id);
		if (found == fTimers.end())
			continue;
		// Taken out of the map before the call, so the work can cancel its own id without
		// destroying itself.
		std::function<void()> work = std::move(found->second.second);
		fTimers.erase(found);
		work();
		if (fAbandoned.load(std::memory_order_acquire))
			return;
	}
}


// In milliseconds for poll(): -1 sleeps until woken, 0 only looks. With 1500 microseconds left,
// (1500 + 999) / 1000 gives 2.
int
EventLoop::PollTimeout() const
{
	bigtime_t earliest = B_INFINITE_TIMEOUT;
	for (const auto& [id, timer] : fTimers)
		earliest = std::min(earliest, timer.first);
	if (fHooks.deadline)
		earliest = std::min(earliest, fHooks.deadline());
	if (earliest == B_INFINITE_TIMEOUT)
		return -1;
	bigtime_t now = system_time();
	if (earliest <= now)
		return 0;
	// Rounded up, so that a wake-up never comes just before the deadline.
	bigtime_t wait = (earliest - now + 999) / 1000;
	return wait > INT_MAX ? INT_MAX : (int)wait;
}


void
EventLoop::Sleep(std::unique_lock<std::mutex>* awake)
{
	fPolled.clear();
	fPolledIds.clear();
	fPolled.push_back({ fWakeFd, POLLIN, 0 });
	// Ids start at 1, so 0 stands for the wake descriptor. Both lists must grow together, as an
	// index into one is used for the other.
	fPolledIds.push_back(0);
	for (const auto& [id, watcher] : fWatchers) {
		if (watcher.events == 0 || watcher.fd < 0)
			continue;
		fPolled.push_back({ watcher.fd, watcher.events, 0 });
		fPolledIds.push_back(id);
	}
	int timeout = PollTimeout();

	if (awake->owns_lock())
		awake->unlock();
	int polled = poll(fPolled.data(), fPolled.size(), timeout);
	if (fHooks.awakeLock != nullptr)
		awake->lock();
	if (fHooks.afterWake)
		fHooks.afterWake();
	if (polled < 0) {
		// Interrupted: the next turn looks again.
		return;
	}
	if ((fPolled[0].revents & POLLIN) != 0) {
		uint64_t count;
		while (read(fWakeFd, &count, sizeof(count)) < 0 && errno == EINTR)
			;
		// A post that falls between the read and this line writes nothing, but its work is already
		// queued and the next turn runs it before sleeping.
		fWakePending.store(false);
	}
	for (size_t i = 1; i < fPolled.size(); i++) {
		if (fPolled[i].revents == 0)
			continue;
		if (fAbandoned.load(std::memory_order_acquire))
			return;
		// An earlier watcher may have removed this one.
		auto found = fWatchers.find(fPolledIds[i]);
		if (found == fWatchers.end() || !found->second.ready)
			continue;
		// A copy: the watcher may remove itself.
		std::function<void(short)> ready = found->second.ready;
		ready(fPolled[i].revents);
	}
}

} // namespace BPrivate
