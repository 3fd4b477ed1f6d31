#include "BusLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

namespace BPrivate {

namespace {

// sd-bus deadlines are CLOCK_MONOTONIC microseconds, as system_time() is.
bigtime_t
Now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (bigtime_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

constexpr size_t kQueueRoom = 16;

} // namespace


std::unique_ptr<BusLoop>
BusLoop::Create(std::string* error)
{
	int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fd < 0) {
		if (error != nullptr)
			*error = "eventfd failed";
		return nullptr;
	}
	return std::unique_ptr<BusLoop>(new BusLoop(fd));
}


BusLoop::BusLoop(int wakeFd) :
	fWakeFd(wakeFd),
	fStopping(false),
	fWakePending(false),
	fNextTimer(1)
{
	// Room for what a few ticks post between two turns, from the start.
	fWork.reserve(kQueueRoom);
	fRunning.reserve(kQueueRoom);
}


BusLoop::~BusLoop()
{
	Stop();
	close(fWakeFd);
}


void
BusLoop::Start()
{
	fThread = std::thread(&BusLoop::Run, this);
}


void
BusLoop::Stop()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fStopping)
			return;
		fStopping = true;
	}
	uint64_t one = 1;
	while (write(fWakeFd, &one, sizeof(one)) < 0 && errno == EINTR)
		;
	if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id())
		fThread.join();
}


void
BusLoop::Post(std::function<void()> work)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fStopping)
			return;
		fWork.push_back(std::move(work));
	}
	if (fWakePending.exchange(true))
		return;
	uint64_t one = 1;
	while (write(fWakeFd, &one, sizeof(one)) < 0 && errno == EINTR)
		;
}


bool
BusLoop::InLoopThread() const
{
	return fThread.get_id() == std::this_thread::get_id();
}


void
BusLoop::Add(sd_bus* bus, std::function<void()> closed)
{
	fBuses.push_back({ bus, std::move(closed) });
}


void
BusLoop::Remove(sd_bus* bus)
{
	std::erase_if(fBuses,
		[bus](const Connection& each) { return each.bus == bus; });
}


bool
BusLoop::Has(sd_bus* bus) const
{
	return std::find_if(fBuses.begin(), fBuses.end(),
			   [bus](const Connection& each) { return each.bus == bus; })
		!= fBuses.end();
}


uint64
BusLoop::After(bigtime_t delay, std::function<void()> work)
{
	uint64 id = fNextTimer++;
	fTimers.emplace(id, std::make_pair(Now() + delay, std::move(work)));
	return id;
}


void
BusLoop::Cancel(uint64 timer)
{
	fTimers.erase(timer);
}


void
BusLoop::Run()
{
	// Named, so that a look at the process's threads tells who is who.
	pthread_setname_np(pthread_self(), "statusnotifier");

	std::vector<pollfd> fds;
	std::vector<sd_bus*> polled;
	while (true) {
		RunWork();
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fStopping)
				break;
		}
		RunTimers();
		// Whatever the work queued is read and written before sleeping.
		polled.clear();
		for (const Connection& each : fBuses)
			polled.push_back(each.bus);
		for (sd_bus* bus : polled)
			Process(bus);

		fds.clear();
		polled.clear();
		for (const Connection& each : fBuses)
			polled.push_back(each.bus);
		fds.push_back({ fWakeFd, POLLIN, 0 });
		for (sd_bus* bus : polled) {
			int fd = sd_bus_get_fd(bus);
			int events = sd_bus_get_events(bus);
			if (fd >= 0 && events >= 0)
				fds.push_back({ fd, (short)events, 0 });
		}
		if (poll(fds.data(), fds.size(), PollTimeout()) < 0 && errno != EINTR)
			break;
		if ((fds[0].revents & POLLIN) != 0) {
			uint64_t count;
			while (read(fWakeFd, &count, sizeof(count)) < 0 && errno == EINTR)
				;
			fWakePending.store(false);
		}
	}
}


void
BusLoop::RunWork()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fRunning.swap(fWork);
	}
	for (std::function<void()>& each : fRunning)
		each();
	// Both lists keep their room, so that posting allocates nothing once
	// they have grown to what a tick posts.
	fRunning.clear();
}


void
BusLoop::RunTimers()
{
	bigtime_t now = Now();
	std::vector<uint64> due;
	for (auto& [id, timer] : fTimers) {
		if (timer.first <= now)
			due.push_back(id);
	}
	for (uint64 id : due) {
		auto found = fTimers.find(id);
		if (found == fTimers.end())
			continue;
		std::function<void()> work = std::move(found->second.second);
		fTimers.erase(found);
		work();
	}
}


int
BusLoop::PollTimeout() const
{
	bigtime_t now = Now();
	bigtime_t earliest = LLONG_MAX;
	for (const auto& [id, timer] : fTimers)
		earliest = std::min(earliest, timer.first);
	for (const Connection& each : fBuses) {
		uint64_t deadline = 0;
		if (sd_bus_get_timeout(each.bus, &deadline) >= 0
			&& deadline != UINT64_MAX)
			earliest = std::min(earliest, (bigtime_t)deadline);
	}
	if (earliest == LLONG_MAX)
		return -1;
	if (earliest <= now)
		return 0;
	// Rounded up, so that a wake-up never comes just before the deadline.
	bigtime_t wait = (earliest - now + 999) / 1000;
	return wait > INT_MAX ? INT_MAX : (int)wait;
}


void
BusLoop::Process(sd_bus* bus)
{
	// A callback may remove this connection or others: stop as soon as it
	// is not ours any more.
	while (Has(bus)) {
		int result = sd_bus_process(bus, nullptr);
		if (result > 0)
			continue;
		if (result < 0 || sd_bus_is_open(bus) <= 0) {
			// Gone for good: polling it would only wake us again and again.
			auto found = std::find_if(fBuses.begin(), fBuses.end(),
				[bus](const Connection& each) { return each.bus == bus; });
			if (found != fBuses.end()) {
				std::function<void()> closed = std::move(found->closed);
				fBuses.erase(found);
				if (closed)
					closed();
			}
		}
		break;
	}
}

} // namespace BPrivate
