// The one wait budget of the tests, and the one poll for state that no
// message announces (what a server shows, a file that appears, a window
// that has gone). Waits on a condition variable use kWatchdog as well.
#ifndef TEST_WAIT_H
#define TEST_WAIT_H

#include <chrono>
#include <functional>
#include <thread>

namespace test {

// Generous: a loaded machine running sanitizers is slow, never this slow.
// Only a wait that fails runs it out.
inline constexpr std::chrono::seconds kWatchdog(10);

// How long a poll sleeps between two looks.
inline constexpr std::chrono::milliseconds kPollInterval(10);

// True once condition holds; false when timeout ran out first.
inline bool
WaitUntil(const std::function<bool()>& condition,
	std::chrono::steady_clock::duration timeout = kWatchdog)
{
	auto deadline = std::chrono::steady_clock::now() + timeout;
	for (;;) {
		if (condition())
			return true;
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(kPollInterval);
	}
}

} // namespace test

#endif // TEST_WAIT_H
