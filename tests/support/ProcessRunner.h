// Starting the project's programs from tests as real processes, with an
// environment of the test's choosing and their output kept.
#ifndef TEST_PROCESS_RUNNER_H
#define TEST_PROCESS_RUNNER_H

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "Wait.h"

namespace test {

struct Result {
	int exitCode = -1; // -1: killed by a signal or still running
	int signal = 0;
	bool timedOut = false;
	std::string out;
	std::string err;
};

class Environment {
public:
	// The test's own environment, less what would point the programs at
	// the developer's session (display, runtime and config directories).
	Environment();

	Environment& Set(const std::string& name, const std::string& value);
	Environment& Unset(const std::string& name);
	std::vector<std::string> Entries() const;

private:
	std::map<std::string, std::string> fValues;
};

// Runs argv to completion (killing it after timeoutSeconds).
Result Run(const std::vector<std::string>& argv, const Environment& env,
	double timeoutSeconds = 30);

// A program left running in the background until Stop or destruction.
class Background {
public:
	Background(const std::vector<std::string>& argv, const Environment& env);
	~Background();

	pid_t Pid() const { return fPid; }
	bool Running();
	// Sends signal and waits for the end; returns the exit code, or -1
	// when it ended by a signal.
	int Stop(int signal = SIGTERM, double timeoutSeconds = 10);
	std::string Err() const;

private:
	pid_t fPid = -1;
	std::string fErrPath;
	int fStatus = 0;
	bool fReaped = false;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
	TempDir();
	~TempDir();
	const std::string& Path() const { return fPath; }

private:
	std::string fPath;
};

// A file's bytes ("" when it cannot be read), and a file made to hold
// exactly these bytes.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Where a program lies on the PATH ("" when nowhere).
std::string FindProgram(const std::string& name);

// What `deskbar --list` printed, less where each item shows: one name a
// line. And where the item of that name shows ("" when not listed).
std::string ListedNames(const std::string& listing);
std::string ListedPlacement(const std::string& listing,
	const std::string& name);

} // namespace test

#endif // TEST_PROCESS_RUNNER_H
