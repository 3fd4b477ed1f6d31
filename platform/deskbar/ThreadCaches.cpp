// Starting the service again without per-thread heap caches (see
// ThreadCaches.h).
#include "ThreadCaches.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string_view>

namespace BPrivate {

namespace {

constexpr std::string_view kCount = "glibc.malloc.tcache_count";

} // namespace


std::string
TunablesWithoutThreadCaches(const char* current)
{
	std::string_view value = current != nullptr ? current : "";
	// Entries are name=value, separated by colons.
	size_t start = 0;
	while (start <= value.size()) {
		size_t end = value.find(':', start);
		if (end == std::string_view::npos)
			end = value.size();
		std::string_view entry = value.substr(start, end - start);
		if (entry.substr(0, entry.find('=')) == kCount)
			return std::string();
		start = end + 1;
	}
	std::string result(value);
	if (!result.empty())
		result += ':';
	result += kCount;
	result += "=0";
	return result;
}


void
RestartWithoutThreadCaches(char** argv)
{
	const char* current = getenv("GLIBC_TUNABLES");
	std::string tunables = TunablesWithoutThreadCaches(current);
	if (tunables.empty() || argv == nullptr || argv[0] == nullptr)
		return;
	std::string before = current != nullptr ? current : "";
	bool wasSet = current != nullptr;
	if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0)
		return;
	// The file this process runs, whatever its name on the command line
	// says. By its path rather than /proc/self/exe, for the process to keep
	// its name (what ps and the system's tools show); a file gone since
	// ("(deleted)") is not started again.
	char path[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length > 0) {
		path[length] = '\0';
		if (access(path, X_OK) == 0)
			execv(path, argv);
	}
	// Not restarted: the service runs as it is, with the environment it
	// was given.
	if (wasSet)
		setenv("GLIBC_TUNABLES", before.c_str(), 1);
	else
		unsetenv("GLIBC_TUNABLES");
}

} // namespace BPrivate
