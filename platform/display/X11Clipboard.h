// The clipboard on X: the CLIPBOARD and PRIMARY selections, held and read
// through a connection of its own, with a thread that is the only one to
// touch that connection. It owns a hidden window that holds the
// selections, answers other clients' requests for them (as UTF8_STRING,
// STRING or TEXT, and their TARGETS), and forgets a selection as soon as
// another client takes it over.
//
// Reading a selection another client holds asks that client and waits for
// the answer a bounded time. Only text up to kMaxText bytes travels either
// way; larger transfers (INCR) are refused, which a text field never
// needs.
//
// When the server goes, the thread ends and the connection is never used
// again (Xlib does not survive a request on a broken one); the clipboard
// then holds what was set here, and reads nothing from elsewhere.
#ifndef _X11_CLIPBOARD_H
#define _X11_CLIPBOARD_H

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Clipboard.h"

namespace BPrivate {

class EventLoop;

class X11Clipboard : public Clipboard {
public:
	static constexpr size_t kMaxText = 256 * 1024;

	// Null when the server cannot be reached.
	static std::unique_ptr<X11Clipboard> Open(const char* displayName);
	~X11Clipboard() override;

	void SetText(ClipboardKind kind, const std::string& text) override;
	bool GetText(ClipboardKind kind, std::string* text) override;

private:
	X11Clipboard(::Display* connection, std::unique_ptr<EventLoop> loop);

	// Called by Xlib, in the thread whose call found the connection
	// broken, instead of ending the process.
	static void ConnectionBroke(::Display* connection, void* clipboard);

	void Start();
	void Wake();
	// In the clipboard's thread.
	bool Turn();
	void Polled(short revents);
	void TakePending();
	void HandleEvent(XEvent& event);
	void Answer(const XSelectionRequestEvent& request);
	bool Deliver(Window requestor, Atom property, Atom target,
		const std::string& text);
	void Received(const XSelectionEvent& notify);
	Atom SelectionAtom(ClipboardKind kind) const;

	::Display* fConnection;
	Window fWindow;
	// The clipboard's thread: it sleeps on the connection.
	std::unique_ptr<EventLoop> fLoop;
	Atom fClipboardAtom, fPrimaryAtom, fTargets, fUtf8, fText, fString,
		fProperty, fAtomAtom;
	std::atomic<bool> fLost{ false };
	// The socket hung up without Xlib noticing (the clipboard's thread).
	bool fUnseenBreak = false;
	int fHangUps = 0;

	// Shared with the callers, under fLock.
	std::mutex fLock;
	std::condition_variable fChanged;
	struct Held {
		bool owned = false; // we hold the selection with this text
		bool claim = false; // the thread has yet to take it
		std::string text;
	};
	Held fHeld[2];
	// A read in progress: which selection, and its answer.
	bool fAskPending = false;
	bool fAsking = false;
	Atom fAsked = None;
	bool fAnswered = false;
	bool fGotText = false;
	std::string fAnswer;
	bool fQuit = false;
};

} // namespace BPrivate

#endif // _X11_CLIPBOARD_H
