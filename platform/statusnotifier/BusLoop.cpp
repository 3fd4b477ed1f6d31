#include "BusLoop.h"

#include <algorithm>

#include <poll.h>

#include <systemd/sd-bus.h>

namespace BPrivate {

namespace {

constexpr size_t kBusRoom = 16;

} // namespace


std::unique_ptr<BusLoop>
BusLoop::Create(std::string* error)
{
	std::unique_ptr<EventLoop> loop = EventLoop::Create(error);
	if (loop == nullptr)
		return nullptr;
	return std::unique_ptr<BusLoop>(new BusLoop(std::move(loop)));
}


BusLoop::BusLoop(std::unique_ptr<EventLoop> loop) :
	fLoop(std::move(loop)),
	fQueued(0)
{
	fBuses.reserve(kBusRoom);
	fProcessing.reserve(kBusRoom);
	EventLoop::Hooks hooks;
	hooks.beforeSleep = [this] { return ProcessAll(); };
	hooks.deadline = [this] { return Deadline(); };
	hooks.awakeLock = &fAwake;
	fLoop->SetHooks(std::move(hooks));
}


BusLoop::~BusLoop()
{
	Stop();
}


void
BusLoop::Start()
{
	fLoop->Start("statusnotifier");
}


void
BusLoop::Stop()
{
	fLoop->Stop();
}


void
BusLoop::Post(std::function<void()> work)
{
	fQueued++;
	if (!fLoop->Post(std::move(work))) {
		fQueued--;
		return;
	}
	// Its own piece of work, so that both stay small enough to be held in
	// place; it runs right after the one it counts.
	fLoop->Post([this] { fQueued--; });
}


void
BusLoop::Add(sd_bus* bus, std::function<void()> closed)
{
	// Watched from the first turn's ProcessAll on, which knows its events.
	fBuses.push_back({ bus, std::move(closed), -1, 0 });
}


void
BusLoop::Remove(sd_bus* bus)
{
	std::erase_if(fBuses, [this, bus](const Connection& each) {
		if (each.bus != bus)
			return false;
		fLoop->Unwatch(each.watch);
		return true;
	});
}


bool
BusLoop::Has(sd_bus* bus) const
{
	return std::find_if(fBuses.begin(), fBuses.end(),
			   [bus](const Connection& each) { return each.bus == bus; })
		!= fBuses.end();
}


bool
BusLoop::ProcessAll()
{
	// Whatever the work queued is read and written before sleeping.
	fProcessing.clear();
	for (const Connection& each : fBuses)
		fProcessing.push_back(each.bus);
	for (sd_bus* bus : fProcessing)
		Process(bus);

	// What each connection waits for now; the watcher only wakes the
	// thread, whose next turn processes them all.
	for (Connection& each : fBuses) {
		int fd = sd_bus_get_fd(each.bus);
		int events = sd_bus_get_events(each.bus);
		if (fd != each.fd) {
			fLoop->Unwatch(each.watch);
			each.watch = fd >= 0 ? fLoop->Watch(fd, 0, [](short) {}) : 0;
			each.fd = fd;
		}
		fLoop->SetEvents(each.watch, events >= 0 ? (short)events : 0);
	}
	return true;
}


void
BusLoop::WakeIfWriting()
{
	// The sleeping thread polls for what each connection waited for as it
	// went to sleep: a write left queued needs it to poll for more room.
	for (const Connection& each : fBuses) {
		int events = sd_bus_get_events(each.bus);
		if (events > 0 && (events & POLLOUT) != 0) {
			fLoop->Wake();
			return;
		}
	}
}


bigtime_t
BusLoop::Deadline() const
{
	bigtime_t earliest = B_INFINITE_TIMEOUT;
	for (const Connection& each : fBuses) {
		// sd-bus deadlines are CLOCK_MONOTONIC microseconds, as
		// system_time() is.
		uint64_t deadline = 0;
		if (sd_bus_get_timeout(each.bus, &deadline) >= 0
			&& deadline != UINT64_MAX)
			earliest = std::min(earliest, (bigtime_t)deadline);
	}
	return earliest;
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
				fLoop->Unwatch(found->watch);
				fBuses.erase(found);
				if (closed)
					closed();
			}
		}
		break;
	}
}

} // namespace BPrivate
