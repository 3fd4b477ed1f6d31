/*
 * Starts programs for the integration tests and collects what they print and how they end. A child
 * gets its arguments, a prepared environment and temporary files for its output, and leads a
 * process group of its own, so that a timeout can kill whatever it started as well. Run waits for
 * the end and returns everything at once, while Background leaves the child running and tracks
 * whether it has been reaped. The rest are helpers for files, temporary directories, program
 * lookup and tab-separated listings.
 */
#include "ProcessRunner.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace test {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string
ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}


void
WriteFile(const std::string& path, const std::string& bytes)
{
	// The stream is a temporary, so it is flushed and closed at the end of this statement and the
	// bytes can be read back at once.
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}


namespace {

std::string
NewTempFile(const char* stem)
{
	std::string path = std::filesystem::temp_directory_path()
		/ (std::string(stem) + "XXXXXX");
	// Replaces the X's in place and creates the file. Spawn opens its output without O_CREAT, so
	// the file has to exist by then.
	int fd = mkstemp(path.data());
	if (fd >= 0)
		close(fd);
	return path;
}

pid_t
Spawn(const std::vector<std::string>& argv, const Environment& env,
	const std::string& outPath, const std::string& errPath)
{
	std::vector<std::string> entries = env.Entries();
	pid_t pid = fork();
	if (pid != 0)
		return pid;

	// The group's id is the child's pid, which is what lets callers signal the whole group with
	// kill(-pid).
	setpgid(0, 0);
	int in = open("/dev/null", O_RDONLY);
	int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
	int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
	dup2(in, 0);
	dup2(out, 1);
	dup2(err, 2);

	std::vector<char*> args, envp;
	for (const std::string& arg : argv)
		args.push_back(const_cast<char*>(arg.c_str()));
	args.push_back(nullptr);
	for (const std::string& entry : entries)
		envp.push_back(const_cast<char*>(entry.c_str()));
	envp.push_back(nullptr);
	// There is no PATH search here, so the first argument must be a path to the program. The call
	// returns only on failure.
	execve(args[0], args.data(), envp.data());
	// 127 is what a shell reports for a command not found. _exit skips the exit handlers and stdio
	// buffers inherited from the test program, which would otherwise run or be written twice.
	_exit(127);
}

} // namespace


Environment::Environment()
{
	for (char** entry = environ; *entry != nullptr; entry++) {
		const char* equals = strchr(*entry, '=');
		if (equals == nullptr)
			continue;
		// Splits at the first equals sign, so "A=b=c" gives A the value "b=c".
		fValues[std::string(*entry, equals - *entry)] = equals + 1;
	}
	// A child must not pick up the session the tests happen to run in; a test that needs one of
	// these sets it itself.
	for (const char* name :
		{ "DISPLAY", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "BALERT_CHOICES",
			"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QM_TRAY_BACKEND" })
		fValues.erase(name);
}


Environment&
Environment::Set(const std::string& name, const std::string& value)
{
	fValues[name] = value;
	return *this;
}


Environment&
Environment::Unset(const std::string& name)
{
	fValues.erase(name);
	return *this;
}


std::vector<std::string>
Environment::Entries() const
{
	std::vector<std::string> entries;
	for (const auto& [name, value] : fValues)
		entries.push_back(name + "=" + value);
	return entries;
}


Result
Run(const std::vector<std::string>& argv, const Environment& env,
	double timeoutSeconds)
{
	std::string outPath = NewTempFile("run-out-");
	std::string errPath = NewTempFile("run-err-");
	pid_t pid = Spawn(argv, env, outPath, errPath);

	Result result;
	int status = 0;
	auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::duration<double>(timeoutSeconds));
	// The poll itself reaps the child and fills in status, so it must not be waited for again
	// after success.
	if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
			timeout)) {
		kill(-pid, SIGKILL);
		// Reaps the killed child, so status then holds how it ended.
		waitpid(pid, &status, 0);
		result.timedOut = true;
	}
	if (WIFEXITED(status))
		result.exitCode = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		result.signal = WTERMSIG(status);

	result.out = ReadFile(outPath);
	result.err = ReadFile(errPath);
	unlink(outPath.c_str());
	unlink(errPath.c_str());
	return result;
}


Background::Background(const std::vector<std::string>& argv,
	const Environment& env)
{
	std::string outPath = NewTempFile("bg-out-");
	fErrPath = NewTempFile("bg-err-");
	fPid = Spawn(argv, env, outPath, fErrPath);
	unlink(outPath.c_str());
}


Background::~Background()
{
	if (!fReaped)
		Stop(SIGKILL, 5);
	unlink(fErrPath.c_str());
}


bool
Background::Running()
{
	// Once reaped, the pid may belong to another process, so it is not asked about again.
	if (fReaped)
		return false;
	pid_t done = waitpid(fPid, &fStatus, WNOHANG);
	if (done == fPid)
		fReaped = true;
	return !fReaped;
}


// Sends the signal to the child alone and waits; if time runs out, the whole group is killed.
// Returns the exit code, or -1 when the child was killed by a signal or had to be.
int
Background::Stop(int signal, double timeoutSeconds)
{
	if (Running())
		kill(fPid, signal);
	auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::duration<double>(timeoutSeconds));
	if (!WaitUntil([this] { return !Running(); }, timeout)) {
		kill(-fPid, SIGKILL);
		waitpid(fPid, &fStatus, 0);
		fReaped = true;
		return -1;
	}
	return WIFEXITED(fStatus) ? WEXITSTATUS(fStatus) : -1;
}


std::string
Background::Err() const
{
	return ReadFile(fErrPath);
}


TempDir::TempDir()
{
	std::string pattern = std::filesystem::temp_directory_path()
		/ "qmtest-XXXXXX";
	if (mkdtemp(pattern.data()) != nullptr)
		fPath = pattern;
	chmod(fPath.c_str(), 0700);
}


TempDir::~TempDir()
{
	std::error_code ignored;
	// The error_code form does not throw for file system errors, which matters in a destructor.
	if (!fPath.empty())
		std::filesystem::remove_all(fPath, ignored);
}


// Keeps what stands before the first tab of each line: "A\tleft\nB" gives "A\nB\n". A line without
// a tab is kept whole.
std::string
ListedNames(const std::string& listing)
{
	std::string names;
	size_t start = 0;
	while (start < listing.size()) {
		size_t end = listing.find('\n', start);
		if (end == std::string::npos)
			end = listing.size();
		std::string line = listing.substr(start, end - start);
		names += line.substr(0, line.find('\t')) + "\n";
		start = end + 1;
	}
	return names;
}


std::string
ListedPlacement(const std::string& listing, const std::string& name)
{
	// The tab belongs to the prefix, so that "Clock" does not match a line for "Clock2".
	std::string prefix = name + "\t";
	size_t start = 0;
	while (start < listing.size()) {
		size_t end = listing.find('\n', start);
		if (end == std::string::npos)
			end = listing.size();
		std::string line = listing.substr(start, end - start);
		if (line.rfind(prefix, 0) == 0)
			return line.substr(prefix.size());
		start = end + 1;
	}
	return std::string();
}

std::string
FindProgram(const std::string& name)
{
	const char* path = getenv("PATH");
	std::string directories = path != nullptr ? path : "/usr/bin:/bin";
	size_t start = 0;
	while (start <= directories.size()) {
		size_t end = directories.find(':', start);
		if (end == std::string::npos)
			end = directories.size();
		std::string candidate = directories.substr(start, end - start) + "/"
			+ name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
		start = end + 1;
	}
	return std::string();
}

} // namespace test
