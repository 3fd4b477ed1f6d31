// An X server that a test starts, stops and starts again on the same
// display number, as a session's server comes and goes under the
// programs that use it.
#ifndef TEST_X_SERVER_H
#define TEST_X_SERVER_H

#include <memory>
#include <string>

#include "ProcessRunner.h"

namespace test {

class XServer {
public:
	~XServer();

	// Starts an Xvfb and waits until it answers: on a free display number
	// the first time, on the same number after a Stop. False, with the
	// reason in *why, when none starts.
	bool Start(std::string* why);
	// Ends the server (SIGTERM) and waits for its end.
	void Stop();

	// ":N", once started.
	const std::string& Name() const { return fName; }

private:
	bool StartOn(int number, std::string* why);

	std::unique_ptr<Background> fServer;
	std::string fName;
	int fNumber = -1;
};

} // namespace test

#endif // TEST_X_SERVER_H
