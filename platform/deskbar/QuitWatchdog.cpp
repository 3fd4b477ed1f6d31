#include "QuitWatchdog.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ShorterTime.h"

namespace {

// Never freed: the watchdog's thread may still wait on it while the
// process runs its exit handlers.
struct Watchdog {
	std::mutex lock;
	std::condition_variable changed;
	bool armed = false;
	bool disarmed = false;
	std::function<void()> lastWords;
};

Watchdog&
State()
{
	static Watchdog* state = new Watchdog;
	return *state;
}

} // namespace


bigtime_t
QuitWatchdog::Grace(bigtime_t standard)
{
	return ShorterTime("QM_QUIT_GRACE_MS", standard);
}


void
QuitWatchdog::Arm(bigtime_t grace, std::function<void()> lastWords)
{
	Watchdog& state = State();
	{
		std::lock_guard<std::mutex> lock(state.lock);
		if (state.armed || state.disarmed)
			return;
		state.armed = true;
		state.lastWords = std::move(lastWords);
	}

	std::thread([grace, &state] {
		std::unique_lock<std::mutex> lock(state.lock);
		if (state.changed.wait_for(lock, std::chrono::microseconds(grace),
				[&state] { return state.disarmed; }))
			return;
		// Still here: the lock stays held, so Disarm cannot return while
		// the last words run, and the process ends right after them.
		fprintf(stderr,
			"deskbar: still not stopped after %.1f s; saving what "
			"is known and quitting\n",
			grace / 1e6);
		if (state.lastWords)
			state.lastWords();
		_exit(0);
	}).detach();
}


void
QuitWatchdog::Disarm()
{
	Watchdog& state = State();
	std::lock_guard<std::mutex> lock(state.lock);
	state.disarmed = true;
	state.lastWords = nullptr;
	state.changed.notify_all();
}
