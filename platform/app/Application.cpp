// The application object: the looper of the main thread (see
// Application.h). Its loop runs in the thread that calls Run().
#include <Application.h>

#include <cstring>
#include <strings.h>
#include <vector>

#include <Message.h>
#include <StorageDefs.h>

#include "LaunchPolicy.h"
#include "LooperQueue.h"
#include "TokenSpace.h"

using BPrivate::LooperQueue;
using BPrivate::TokenSpace;

BApplication* be_app = NULL;
BMessenger be_app_messenger;


namespace {

bool
IsValidSignature(const char* signature)
{
	return signature != NULL && strncasecmp(signature, "application/", 12) == 0
		&& strlen(signature) > 12 && strlen(signature) < B_MIME_TYPE_LENGTH;
}


struct WindowEntry {
	int32 token;
	BWindow* window;
};


// The windows of the process, in order of creation: each marked itself as
// one when it was made.
std::vector<WindowEntry>
Windows()
{
	using Kind = TokenSpace::WindowKind;
	std::vector<WindowEntry> windows;
	for (const auto& info : TokenSpace::Default().Loopers()) {
		if (info.kind == Kind::Window) {
			windows.push_back(WindowEntry{ info.token, info.window });
		}
	}
	return windows;
}

} // namespace


BApplication::BApplication(const char* signature) :
	BApplication(signature, NULL)
{
}


BApplication::BApplication(const char* signature, status_t* error) :
	BLooper(signature != NULL ? signature : "application"),
	fInitStatus(B_OK),
	fReadyToRunCalled(false)
{
	fSignature[0] = '\0';

	if (!IsValidSignature(signature))
		fInitStatus = B_BAD_VALUE;
	else {
		// A second copy of a single-launch application ends right here.
		BPrivate::ApplyLaunchPolicy(signature);
		strncpy(fSignature, signature, sizeof(fSignature) - 1);
		fSignature[sizeof(fSignature) - 1] = '\0';
	}

	if (be_app != NULL)
		fInitStatus = B_ALREADY_RUNNING;
	else {
		be_app = this;
		be_app_messenger = BMessenger(this);
	}

	if (error != NULL)
		*error = fInitStatus;
}


BApplication::~BApplication()
{
	if (be_app == this) {
		be_app = NULL;
		be_app_messenger = BMessenger();
	}
}


status_t
BApplication::InitCheck() const
{
	return fInitStatus;
}


thread_id
BApplication::Run()
{
	if (!StartInCallingThread())
		return B_BAD_VALUE;
	thread_id self = find_thread(NULL);

	// A Quit before Run lets Run return at once, without a start.
	if (!fQueue->IsQuitRequested()) {
		Lock();
		if (!fReadyToRunCalled) {
			fReadyToRunCalled = true;
			ReadyToRun();
		}
		Unlock();
	}

	Loop(false);
	return self;
}


void
BApplication::Quit()
{
	thread_id thread = fQueue->Thread();
	fQueue->RequestQuit();

	// From another thread the caller holds the lock, which the loop needs
	// to finish; the application object itself stays for its owner, who
	// deletes it after Run() has returned.
	if (thread >= 0 && thread != find_thread(NULL))
		fQueue->Lock().UnlockAll();
}


bool
BApplication::QuitRequested()
{
	TokenSpace& space = TokenSpace::Default();
	for (const WindowEntry& entry : Windows()) {
		// Reached through its token only: the window may be gone by now.
		BLooper* looper;
		if (space.LockTarget(entry.token, entry.token, B_INFINITE_TIMEOUT,
				&looper)
			!= B_OK)
			continue;
		// The window's own QuitRequested() and Quit(), through the looper's.
		if (looper->QuitRequested())
			looper->Quit();
		else {
			looper->Unlock();
			return false;
		}
	}
	return true;
}


void
BApplication::ReadyToRun()
{
}


void
BApplication::ArgvReceived(int32 argc, char** argv)
{
	(void)argc;
	(void)argv;
}


void
BApplication::AboutRequested()
{
}


void
BApplication::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}


void
BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (handler != this) {
		BLooper::DispatchMessage(message, handler);
		return;
	}

	switch (message->what) {
		case B_QUIT_REQUESTED:
			if (QuitRequested())
				Quit();
			break;

		case B_READY_TO_RUN:
			if (!fReadyToRunCalled) {
				fReadyToRunCalled = true;
				ReadyToRun();
			}
			break;

		case B_ABOUT_REQUESTED:
			AboutRequested();
			break;

		case B_ARGV_RECEIVED:
		{
			std::vector<char*> argv;
			const char* arg;
			for (int32 i = 0; message->FindString("argv", i, &arg) == B_OK; i++)
				argv.push_back(const_cast<char*>(arg));
			argv.push_back(NULL);
			ArgvReceived((int32)argv.size() - 1, argv.data());
			break;
		}

		default:
			BLooper::DispatchMessage(message, handler);
			break;
	}
}


const char*
BApplication::Signature() const
{
	return fSignature;
}


int32
BApplication::CountWindows() const
{
	return (int32)Windows().size();
}


BWindow*
BApplication::WindowAt(int32 index) const
{
	std::vector<WindowEntry> windows = Windows();
	if (index < 0 || index >= (int32)windows.size())
		return NULL;
	return windows[index].window;
}


bool
BApplication::IsLaunching() const
{
	return !fReadyToRunCalled;
}
