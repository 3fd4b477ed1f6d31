#include "CrashJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// The restore record fills the first stretch of the file, the crash record
// the one after it.
static const off_t kRestoreOffset = 0;
static const size_t kRestoreSize = 64;
static const off_t kCrashOffset = 64;

static const int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

// The signal handler's whole world: set before it is installed.
static int sJournalFd = -1;
static thread_local const CrashTag* tCurrentTag = nullptr;


CrashTag
CrashTag::For(const std::string& path, const std::string& name)
{
	// FNV-1a over path and name: stable across starts and free of any
	// character a line could not hold.
	uint64 hash = 0xcbf29ce484222325ull;
	auto mix = [&hash](const std::string& text) {
		for (unsigned char c : text) {
			hash ^= c;
			hash *= 0x100000001b3ull;
		}
		hash ^= 0xff;
		hash *= 0x100000001b3ull;
	};
	mix(path);
	mix(name);
	CrashTag tag;
	snprintf(tag.text, sizeof(tag.text), "%016llx\n", (unsigned long long)hash);
	return tag;
}


static void
append_number(char* buffer, size_t* length, uint64 value)
{
	char digits[24];
	int count = 0;
	do {
		digits[count++] = (char)('0' + value % 10);
		value /= 10;
	} while (value != 0);
	while (count > 0)
		buffer[(*length)++] = digits[--count];
}


static void
fatal_signal(int signal)
{
	// Only async-signal-safe calls from here on.
	if (sJournalFd >= 0) {
		char record[128];
		size_t length = 0;
		memcpy(record, "crashed ", 8);
		length = 8;
		append_number(record, &length, (uint64)signal);
		record[length++] = ' ';
		struct timespec now;
		clock_gettime(CLOCK_REALTIME, &now);
		append_number(record, &length,
			(uint64)now.tv_sec * 1000000 + now.tv_nsec / 1000);
		record[length++] = ' ';
		const CrashTag* tag = tCurrentTag;
		if (tag != nullptr) {
			memcpy(record + length, tag->text, 17);
			length += 17;
		} else {
			memcpy(record + length, "?\n", 2);
			length += 2;
		}
		if (pwrite(sJournalFd, record, length, kCrashOffset) < 0) {
			// Nothing more can be done from here.
		}
	}
	// The handler was reset on entry: the signal now ends the process.
	raise(signal);
}


CrashJournal::CrashJournal() :
	fFd(-1)
{
}


CrashJournal::~CrashJournal()
{
	if (fFd >= 0) {
		sJournalFd = -1;
		close(fFd);
	}
}


status_t
CrashJournal::Open(const std::string& directory, Verdict* verdict,
	std::string* error)
{
	std::string path = directory + "/journal";
	fFd = open(path.c_str(),
		O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
	if (fFd < 0) {
		*error = path + ": " + strerror(errno);
		return B_IO_ERROR;
	}

	char bytes[512];
	ssize_t got = pread(fFd, bytes, sizeof(bytes) - 1, 0);
	std::string text(bytes, got > 0 ? got : 0);
	// The crash record lands past the end of a journal that had none, so
	// the gap before it reads as zeros.
	std::replace(text.begin(), text.end(), '\0', '\n');
	// Split by hand: a string stream would set up the C++ locales, which
	// cost the service memory for as long as it runs.
	std::vector<std::string> words;
	for (size_t at = 0; at < text.size();) {
		size_t start = text.find_first_not_of(" \t\n", at);
		if (start == std::string::npos)
			break;
		size_t end = text.find_first_of(" \t\n", start);
		if (end == std::string::npos)
			end = text.size();
		words.push_back(text.substr(start, end - start));
		at = end;
	}
	auto next = [&words](size_t* at) {
		return *at < words.size() ? words[(*at)++] : std::string();
	};
	for (size_t at = 0; at < words.size();) {
		std::string word = next(&at);
		if (word == "restoring") {
			std::string key = next(&at);
			if (key.size() != 16)
				continue;
			verdict->blamed.push_back(key);
			verdict->how = "the service ended while it was being restored";
		} else if (word == "crashed") {
			int signal = (int)strtol(next(&at).c_str(), NULL, 10);
			long long when = strtoll(next(&at).c_str(), NULL, 10);
			std::string key = next(&at);
			std::string name = strsignal(signal) != NULL
				? strsignal(signal)
				: std::to_string(signal);
			if (key.size() == 16) {
				verdict->blamed.push_back(key);
				verdict->how = "the service crashed (" + name + ") in its code";
			} else {
				verdict->unattributedCrash = when;
				verdict->how = "the service crashed (" + name
					+ ") soon after it was added";
			}
		}
	}

	if (ftruncate(fFd, 0) != 0) {
		*error = path + ": " + strerror(errno);
		return B_IO_ERROR;
	}

	sJournalFd = fFd;
	struct sigaction action = {};
	action.sa_handler = fatal_signal;
	action.sa_flags = SA_RESETHAND | SA_NODEFER;
	sigemptyset(&action.sa_mask);
	for (int signal : kFatalSignals)
		sigaction(signal, &action, NULL);
	return B_OK;
}


void
CrashJournal::BeginRestore(const CrashTag& tag)
{
	if (fFd < 0)
		return;
	char record[kRestoreSize];
	memset(record, '\n', sizeof(record));
	memcpy(record, "restoring ", 10);
	memcpy(record + 10, tag.text, 17);
	if (pwrite(fFd, record, sizeof(record), kRestoreOffset) < 0)
		perror("deskbar: writing the crash journal");
}


void
CrashJournal::EndRestore()
{
	if (fFd < 0)
		return;
	char record[kRestoreSize];
	memset(record, '\n', sizeof(record));
	if (pwrite(fFd, record, sizeof(record), kRestoreOffset) < 0)
		perror("deskbar: writing the crash journal");
}


CrashJournal::Scope::Scope(const CrashTag& tag) :
	fTag(tag),
	fPrevious(tCurrentTag)
{
	tCurrentTag = &fTag;
}


CrashJournal::Scope::~Scope()
{
	tCurrentTag = fPrevious;
}
