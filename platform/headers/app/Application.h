// The application object: the looper of the main thread. Run() runs its
// loop in the calling thread: it calls ReadyToRun() once, then dispatches
// until Quit(), and returns; the owner deletes the object afterwards.
// Quit() from another thread (which holds the lock) lets go of the lock and
// makes Run() return, without waiting. be_app points at the object from
// its construction to its destruction and be_app_messenger targets it.
//
// Its launch flags come from the "BEOS:APP_FLAGS" resource of its own
// executable: with B_SINGLE_LAUNCH (or B_EXCLUSIVE_LAUNCH) a second launch
// of the same signature while one runs does not start a second copy.
//
// The default QuitRequested() asks every window in turn, with the window
// locked, and quits those that agree; it stops at the first that refuses
// and then returns false.
#ifndef _APPLICATION_H
#define _APPLICATION_H

#include <AppDefs.h>
#include <Looper.h>
#include <Messenger.h>

struct app_info;
class BWindow;

class BApplication : public BLooper {
public:
	BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	virtual ~BApplication();

	status_t InitCheck() const;

	virtual thread_id Run();
	virtual void Quit();
	virtual bool QuitRequested();
	virtual void ReadyToRun();
	virtual void ArgvReceived(int32 argc, char** argv);
	virtual void AboutRequested();
	virtual void MessageReceived(BMessage* message);
	virtual void DispatchMessage(BMessage* message, BHandler* handler);

	status_t GetAppInfo(app_info* info) const;
	const char* Signature() const;

	int32 CountWindows() const;
	BWindow* WindowAt(int32 index) const;

	bool IsLaunching() const;

private:
	status_t fInitStatus;
	char fSignature[256];
	bool fReadyToRunCalled;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;

#endif // _APPLICATION_H
