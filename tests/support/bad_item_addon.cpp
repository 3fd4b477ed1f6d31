// Add-ons that misbehave, one way each, for tests of the tray host. Built
// once per kind, with BAD_ITEM_<KIND> defined (see the integration tests'
// CMakeLists.txt). The view is "Bad Item" unless the kind is about its name.
// Kinds that hang first create the file named by BAD_ITEM_MARK, so a test
// knows when the add-on's code has been reached.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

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

[[maybe_unused]] void
crash()
{
	raise(SIGSEGV);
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
		fAttached(0)
	{
	}

	BadItemView(BMessage* archive) :
		BView(archive),
		fAttached(0)
	{
#ifdef BAD_ITEM_CRASH_ON_RESTORE
		crash();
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
	}

private:
	int32 fAttached;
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
