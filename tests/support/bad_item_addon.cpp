// Add-ons that misbehave, one way each, for tests of the tray host. Built
// once per kind, with BAD_ITEM_<KIND> defined (see the integration tests'
// CMakeLists.txt). The view is "Bad Item" unless the kind is about its name.
// Kinds that hang first create the file named by BAD_ITEM_MARK, so a test
// knows when the add-on's code has been reached. Kinds "_WHEN_RESTORED"
// behave until they are rebuilt from their archive at a later start. Each
// view appends "made" or "restored" to the file named by BAD_ITEM_LOG, so
// a test knows which settings it came back with; while the file named by
// BAD_ITEM_TAME is there, no kind misbehaves once restored.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <Archivable.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>

namespace {

void
mark_reached()
{
	const char* mark = getenv("BAD_ITEM_MARK");
	if (mark != NULL)
		std::ofstream(mark) << "reached\n";
}

[[maybe_unused, noreturn]] void
hang()
{
	mark_reached();
	for (;;)
		pause();
}

// Not inlined, so that the crash has this add-on's code on its stack.
[[maybe_unused]] __attribute__((noinline)) void
crash()
{
	raise(SIGSEGV);
	asm volatile("");
}

void
log_what(const char* what)
{
	const char* log = getenv("BAD_ITEM_LOG");
	if (log != NULL)
		std::ofstream(log, std::ios::app) << what << "\n";
}

[[maybe_unused]] bool
tame()
{
	const char* tame = getenv("BAD_ITEM_TAME");
	struct stat st;
	return tame != NULL && stat(tame, &st) == 0;
}

// While the file named by BAD_ITEM_HOLD is there, a restore waits: a test
// can end the service at that point of its start.
[[maybe_unused]] void
hold_while_asked()
{
	const char* hold = getenv("BAD_ITEM_HOLD");
	struct stat st;
	if (hold == NULL || stat(hold, &st) != 0)
		return;
	mark_reached();
	while (stat(hold, &st) == 0)
		usleep(10000);
}

const char*
item_name()
{
#ifdef BAD_ITEM_LONG_NAME
	static const std::string name(300, 'x');
	return name.c_str();
#else
	return "Bad Item";
#endif
}

} // namespace


class BadItemView : public BView {
public:
	BadItemView() :
		BView(BRect(0, 0, 5, 5), item_name(), B_FOLLOW_NONE, B_WILL_DRAW),
		fAttached(0),
		fRestored(false)
	{
		log_what("made");
	}

	BadItemView(BMessage* archive) :
		BView(archive),
		fAttached(0),
		fRestored(true)
	{
		log_what("restored");
#ifdef BAD_ITEM_CRASH_ON_RESTORE
		if (!tame())
			crash();
#endif
#ifdef BAD_ITEM_HOLD_RESTORE
		hold_while_asked();
#endif
	}

	static BArchivable* Instantiate(BMessage* archive);

	status_t Archive(BMessage* archive, bool deep) const override
	{
#ifdef BAD_ITEM_UNARCHIVABLE
		(void)archive;
		(void)deep;
		return B_ERROR;
#else
		status_t status = BView::Archive(archive, deep);
#ifdef BAD_ITEM_HUGE_ARCHIVE
		// Once it has been in the tray a while, more than any file takes.
		if (status == B_OK && fAttached > 0) {
			std::string ballast(5 * 1024 * 1024, 'b');
			status = archive->AddData("ballast", B_RAW_TYPE, ballast.data(),
				ballast.size());
		}
#endif
		return status;
#endif
	}

	void AttachedToWindow() override
	{
#ifdef BAD_ITEM_THROWING_ATTACH
		throw std::runtime_error("no room for me");
#endif
		BMessenger(this).SendMessage('bump');
#ifdef BAD_ITEM_THREAD_CRASH_WHEN_RESTORED
		// A thread of its own, that no hook of the tray runs.
		if (fRestored && !tame()) {
			std::thread([] {
				usleep(500000);
				crash();
			}).detach();
		}
#endif
#ifdef BAD_ITEM_KILLED_WHEN_RESTORED
		// Gone with no trace, as to the OOM killer.
		if (fRestored && !tame()) {
			std::thread([] {
				usleep(500000);
				kill(getpid(), SIGKILL);
			}).detach();
		}
#endif
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != 'bump') {
			BView::MessageReceived(message);
			return;
		}
		fAttached++;
#ifdef BAD_ITEM_CRASH_LATER
		crash();
#endif
#ifdef BAD_ITEM_THROWING_HOOK
		throw std::logic_error("a hook that throws");
#endif
#ifdef BAD_ITEM_HANG_HOOK
		hang();
#endif
#ifdef BAD_ITEM_CRASH_WHEN_RESTORED
		if (fRestored && !tame())
			crash();
#endif
#ifdef BAD_ITEM_HANG_WHEN_RESTORED
		if (fRestored && !tame())
			hang();
#endif
	}

private:
	int32 fAttached;
	bool fRestored;
};


BArchivable*
BadItemView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BadItemView"))
		return NULL;
	return new BadItemView(archive);
}


#ifdef BAD_ITEM_STATIC_CRASH
static int sCrashAtLoad = (crash(), 0);
#endif


#ifdef BAD_ITEM_DATA_SYMBOL
// Named like the factory, but not a function at all.
extern "C" {
_EXPORT BView* instantiate_deskbar_item = NULL;
}
#else
extern "C" _EXPORT BView*
instantiate_deskbar_item()
{
#if defined(BAD_ITEM_THROWING_FACTORY)
	throw std::runtime_error("this factory is closed");
#elif defined(BAD_ITEM_SEGV_FACTORY)
	crash();
#elif defined(BAD_ITEM_ABORT_FACTORY)
	abort();
#elif defined(BAD_ITEM_HANG_FACTORY)
	hang();
#endif
	return new BadItemView;
}
#endif
