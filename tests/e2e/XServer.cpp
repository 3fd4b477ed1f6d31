#include "XServer.h"

#include <unistd.h>

#include <chrono>

#include <X11/Xlib.h>

namespace test {

namespace {

// Where the numbers that tests pick from begin: above those that
// with-xserver.sh and desktops take, spread by process so that tests
// side by side seldom meet.
constexpr int kFirstNumber = 400;
constexpr int kNumbers = 400;

bool
Answers(const std::string& name)
{
	::Display* display = XOpenDisplay(name.c_str());
	if (display == nullptr)
		return false;
	XCloseDisplay(display);
	return true;
}

} // namespace


XServer::~XServer()
{
	Stop();
}


bool
XServer::Start(std::string* why)
{
	if (fNumber >= 0)
		return StartOn(fNumber, why);
	int first = kFirstNumber + getpid() % kNumbers;
	for (int tried = 0; tried < 20; tried++) {
		int number = kFirstNumber + (first - kFirstNumber + tried) % kNumbers;
		if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK)
			== 0)
			continue;
		if (StartOn(number, why)) {
			fNumber = number;
			return true;
		}
	}
	return false;
}


bool
XServer::StartOn(int number, std::string* why)
{
	std::string name = ":" + std::to_string(number);
	fServer = std::make_unique<Background>(
		std::vector<std::string>{ FindProgram("Xvfb"), name, "-screen", "0",
			"640x480x24", "-nolisten", "tcp", "-noreset" },
		Environment());
	// A server that takes the number answers; one that finds it taken
	// ends.
	bool up = WaitUntil([&] { return !fServer->Running() || Answers(name); },
		std::chrono::seconds(30));
	if (!up || !fServer->Running()) {
		*why = "Xvfb " + name + " did not start: " + fServer->Err();
		fServer.reset();
		return false;
	}
	fName = name;
	return true;
}


void
XServer::Stop()
{
	if (fServer != nullptr)
		fServer->Stop(SIGTERM, 10);
	fServer.reset();
}

} // namespace test
