#include "CrashJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <OS.h>

#include "AddOnImage.h"

// The journal is fixed stretches, each written whole with one pwrite, so
// that the handler and the watchdog never need more than that.
static const off_t kRestoreOffset = 0;
static const size_t kRestoreSize = 64;
static const off_t kCrashOffset = 64;
static const size_t kCrashSize = 128;
static const off_t kHangOffset = 192;
static const size_t kHangRecord = 24;
static const int kMaxHangs = 8;
static const off_t kLifeOffset = 384;
static const size_t kLifeSize = 32;
static const off_t kStateOffset = 512;
static const size_t kStateSize = 3584;
static const size_t kJournalSize = kStateOffset + kStateSize;

static const int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
static const size_t kAltStackSize = 64 * 1024;
// How far up the stack the handler looks for an add-on's return address.
static const size_t kStackScan = 8 * 1024;

// The signal handler's whole world: set before it is installed.
static std::atomic<int> sJournalFd{ -1 };

struct ImageOwner {
	std::atomic<image_id> image{ -1 };
	std::atomic<uint64> key{ 0 };
};
static const size_t kImageOwners = 128;
static ImageOwner sImageOwners[kImageOwners];


static void
put_hex(char* buffer, uint64 value)
{
	static const char kDigits[] = "0123456789abcdef";
	for (int i = 15; i >= 0; i--) {
		buffer[i] = kDigits[value & 0xf];
		value >>= 4;
	}
}


CrashTag
CrashTag::For(const std::string& path, const std::string& name)
{
	// FNV-1a over path and name: stable across starts.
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
	tag.key = hash != 0 ? hash : 1;
	return tag;
}


std::string
CrashTag::Key() const
{
	char text[16];
	put_hex(text, key);
	return std::string(text, 16);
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


static uint64
owner_of_image(image_id image)
{
	if (image < 0)
		return 0;
	for (const ImageOwner& owner : sImageOwners) {
		if (owner.image.load(std::memory_order_acquire) == image)
			return owner.key.load(std::memory_order_acquire);
	}
	return 0;
}


static uint64
owner_of_code(const void* address)
{
	return owner_of_image(BPrivate::AddOnImageAt(address));
}


// The add-on of the first return address near the top of the stack: read
// through the kernel, so that the end of the stack costs a short read, not
// a second fault.
static uint64
owner_on_stack(uintptr_t stackPointer)
{
	uintptr_t words[128];
	for (size_t done = 0; done < kStackScan; done += sizeof(words)) {
		struct iovec local = { words, sizeof(words) };
		struct iovec remote = { (void*)(stackPointer + done), sizeof(words) };
		ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
		if (got <= 0)
			return 0;
		for (size_t i = 0; i < (size_t)got / sizeof(uintptr_t); i++) {
			uint64 owner = owner_of_code((const void*)words[i]);
			if (owner != 0)
				return owner;
		}
		if ((size_t)got < sizeof(words))
			return 0;
	}
	return 0;
}


static void
fatal_signal(int signal, siginfo_t*, void* context)
{
	// Only async-signal-safe calls from here on.
	int fd = sJournalFd.load(std::memory_order_relaxed);
	if (fd >= 0) {
		uint64 owner = BPrivate::CurrentCodeOwner();
		const ucontext_t* state = (const ucontext_t*)context;
		uintptr_t pc = 0, sp = 0;
#if defined(__x86_64__)
		pc = state->uc_mcontext.gregs[REG_RIP];
		sp = state->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
		pc = state->uc_mcontext.pc;
		sp = state->uc_mcontext.sp;
#else
		(void)state;
#endif
		if (owner == 0 && pc != 0)
			owner = owner_of_code((const void*)pc);
		if (owner == 0 && sp != 0)
			owner = owner_on_stack(sp);

		char record[kCrashSize];
		memset(record, '\n', sizeof(record));
		size_t length = 0;
		memcpy(record, "crashed ", 8);
		length = 8;
		append_number(record, &length, (uint64)signal);
		record[length++] = ' ';
		if (owner != 0) {
			put_hex(record + length, owner);
			length += 16;
		} else
			record[length++] = '?';
		if (pwrite(fd, record, sizeof(record), kCrashOffset) < 0) {
			// Nothing more can be done from here.
		}
	}
	// The handler was reset on entry: the signal now ends the process.
	raise(signal);
}


CrashJournal::CrashJournal() :
	fFd(-1),
	fSettled(false)
{
}


CrashJournal::~CrashJournal()
{
	if (fFd >= 0) {
		sJournalFd = -1;
		close(fFd);
	}
}


// The words of one stretch of the journal, which zeros end.
static std::vector<std::string>
words_of(const char* bytes, size_t size)
{
	std::string text(bytes, strnlen(bytes, size));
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
	return words;
}


static bool
is_key(const std::string& word)
{
	return word.size() == 16
		&& word.find_first_not_of("0123456789abcdef") == std::string::npos;
}


static void
read_state(const std::vector<std::string>& words, EliminationState* state)
{
	std::vector<std::string>* list = NULL;
	for (size_t i = 0; i < words.size(); i++) {
		const std::string& word = words[i];
		if (word == "unexplained" && i + 1 < words.size())
			state->unexplained = atoi(words[++i].c_str());
		else if (word == "group" && i + 1 < words.size())
			state->group = atoi(words[++i].c_str());
		else if (word == "held")
			list = &state->held;
		else if (word == "cleared")
			list = &state->cleared;
		else if (list != NULL && is_key(word))
			list->push_back(word);
	}
	if (state->unexplained < 0 || state->unexplained > 1000)
		state->unexplained = 0;
	if (state->group < 0 || state->group > 1000)
		state->group = 0;
}


static std::string
signal_name(int signal)
{
	const char* name = strsignal(signal);
	return name != NULL ? name : std::to_string(signal);
}


status_t
CrashJournal::Open(const std::string& directory, bool readOnly,
	Verdict* verdict, std::string* error)
{
	std::string path = directory + "/journal";
	int fd = open(path.c_str(),
		(readOnly ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC | O_NOFOLLOW
			| O_NONBLOCK,
		0600);
	if (fd < 0 && !(readOnly && errno == ENOENT)) {
		*error = path + ": " + strerror(errno);
		return B_IO_ERROR;
	}

	char bytes[kJournalSize + 1] = {};
	if (fd >= 0 && pread(fd, bytes, kJournalSize, 0) < 0)
		memset(bytes, 0, sizeof(bytes));

	std::vector<std::string> restore = words_of(bytes + kRestoreOffset,
		kRestoreSize);
	std::string restoring = restore.size() == 2 && restore[0] == "restoring"
			&& is_key(restore[1])
		? restore[1]
		: std::string();

	std::vector<std::string> crash = words_of(bytes + kCrashOffset, kCrashSize);
	bool crashed = crash.size() == 3 && crash[0] == "crashed";
	if (crashed && is_key(crash[2])) {
		verdict->blamed[crash[2]] = "the service crashed ("
			+ signal_name(atoi(crash[1].c_str())) + ") in its code";
	}
	for (int i = 0; i < kMaxHangs; i++) {
		std::vector<std::string> hang = words_of(
			bytes + kHangOffset + i * kHangRecord, kHangRecord);
		if (hang.size() == 2 && hang[0] == "hung" && is_key(hang[1])) {
			verdict->blamed[hang[1]]
				= "it was stuck in its code when the service had to end";
		}
	}
	if (!restoring.empty() && verdict->blamed.count(restoring) != 0)
		verdict->restoring.push_back(restoring);

	std::vector<std::string> life = words_of(bytes + kLifeOffset, kLifeSize);
	auto was = [&life](const char* how) {
		return std::find(life.begin(), life.end(), how) != life.end();
	};
	if (!verdict->blamed.empty())
		verdict->lastRun = LastRun::kBlamed;
	else if (was("settled"))
		verdict->lastRun = LastRun::kSettled;
	else if (was("restored") && !was("stopped"))
		verdict->lastRun = LastRun::kUnexplained;
	read_state(words_of(bytes + kStateOffset, kStateSize), &verdict->state);

	if (readOnly) {
		if (fd >= 0)
			close(fd);
		return B_OK;
	}

	// This run starts with the state of the last, and nothing else. The
	// stretches are written where they lie, the gaps read as zeros; one
	// that cannot be written (a file size limit) costs that record alone.
	fFd = fd;
	if (ftruncate(fFd, 0) != 0) {
		*error = path + ": " + strerror(errno);
		close(fFd);
		fFd = -1;
		return B_IO_ERROR;
	}
	WriteState(verdict->state);
	_Write(kLifeOffset, "running\n", 8, kLifeSize);

	sJournalFd = fFd;
	PrepareThread();
	struct sigaction action = {};
	action.sa_sigaction = fatal_signal;
	action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
	sigemptyset(&action.sa_mask);
	for (int signal : kFatalSignals)
		sigaction(signal, &action, NULL);
	return B_OK;
}


void
CrashJournal::PrepareThread()
{
	stack_t current;
	if (sigaltstack(NULL, &current) == 0
		&& (current.ss_flags & SS_DISABLE) == 0)
		return;
	// Kept for the thread's life: the handler may need it until the end.
	void* memory = mmap(NULL, kAltStackSize, PROT_READ | PROT_WRITE,
		MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
	if (memory == MAP_FAILED)
		return;
	stack_t stack = {};
	stack.ss_sp = memory;
	stack.ss_size = kAltStackSize;
	if (sigaltstack(&stack, NULL) != 0)
		munmap(memory, kAltStackSize);
}


void
CrashJournal::_Write(off_t offset, const char* text, size_t length, size_t size)
{
	if (fFd < 0)
		return;
	std::string record(size, '\0');
	memcpy(record.data(), text, std::min(length, size));
	if (pwrite(fFd, record.data(), record.size(), offset) < 0)
		perror("deskbar: writing the crash journal");
}


void
CrashJournal::BeginRestore(const CrashTag& tag)
{
	std::string record = "restoring " + tag.Key() + "\n";
	_Write(kRestoreOffset, record.data(), record.size(), kRestoreSize);
}


void
CrashJournal::EndRestore()
{
	_Write(kRestoreOffset, "", 0, kRestoreSize);
}


void
CrashJournal::WriteState(const EliminationState& state)
{
	std::string text = "unexplained " + std::to_string(state.unexplained)
		+ "\ngroup " + std::to_string(state.group) + "\nheld";
	for (const std::string& key : state.held)
		text += " " + key;
	text += "\ncleared";
	for (const std::string& key : state.cleared) {
		if (text.size() + 18 > kStateSize)
			break;
		text += " " + key;
	}
	text += "\n";
	_Write(kStateOffset, text.data(), text.size(), kStateSize);
}


void
CrashJournal::Restored()
{
	_Write(kLifeOffset, "restored\n", 9, kLifeSize);
}


void
CrashJournal::Settled()
{
	fSettled = true;
	_Write(kLifeOffset, "settled\n", 8, kLifeSize);
}


void
CrashJournal::Stopped()
{
	// A run that settled stays one that did.
	const char* record = fSettled ? "settled stopped\n" : "stopped\n";
	_Write(kLifeOffset, record, strlen(record), kLifeSize);
}


void
CrashJournal::NoteImage(image_id image, const CrashTag& tag)
{
	if (image < 0)
		return;
	for (ImageOwner& owner : sImageOwners) {
		if (owner.image.load(std::memory_order_acquire) == image)
			return;
	}
	for (ImageOwner& owner : sImageOwners) {
		// Until its key is in, the slot names nobody: a crash then is
		// one without evidence, never one blamed on another add-on.
		image_id free = -1;
		if (owner.image.compare_exchange_strong(free, image,
				std::memory_order_acq_rel)) {
			owner.key.store(tag.key, std::memory_order_release);
			return;
		}
	}
}


int
CrashJournal::NoteHangs(bigtime_t stuckSince)
{
	BPrivate::RunningCode running[kMaxHangs];
	size_t count = BPrivate::GetRunningCode(running, kMaxHangs);
	int noted = 0;
	for (size_t i = 0; i < count; i++) {
		if (running[i].since > stuckSince)
			continue;
		std::string record = "hung " + CrashTag{ running[i].owner }.Key()
			+ "\n";
		_Write(kHangOffset + noted * kHangRecord, record.data(), record.size(),
			kHangRecord);
		noted++;
	}
	return noted;
}
