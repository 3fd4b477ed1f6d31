#include "X11Clipboard.h"

#include <X11/Xatom.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "EventLoop.h"
#include "X11Breaks.h"

namespace BPrivate {

namespace {

// How long a read waits for the client that holds the selection.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(1000);


int
Index(ClipboardKind kind)
{
	return kind == ClipboardKind::Primary ? 1 : 0;
}


// STRING is Latin-1: what it cannot say becomes '?'.
std::string
ToLatin1(const std::string& text)
{
	std::string latin;
	for (size_t at = 0; at < text.size();) {
		uint8_t lead = (uint8_t)text[at];
		size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
		if (at + length > text.size())
			break;
		if (length == 1)
			latin += (char)lead;
		else if (length == 2 && lead <= 0xc3)
			latin += (char)(((lead & 0x1f) << 6) | (text[at + 1] & 0x3f));
		else
			latin += '?';
		at += length;
	}
	return latin;
}


std::string
FromLatin1(const std::string& latin)
{
	std::string text;
	for (char c : latin) {
		uint8_t byte = (uint8_t)c;
		if (byte < 0x80) {
			text += c;
		} else {
			text += (char)(0xc0 | (byte >> 6));
			text += (char)(0x80 | (byte & 0x3f));
		}
	}
	return text;
}


} // namespace


std::unique_ptr<X11Clipboard>
X11Clipboard::Open(const char* displayName)
{
	SurviveBrokenConnections();
	::Display* connection = XOpenDisplay(displayName);
	if (connection == nullptr)
		return nullptr;
	std::unique_ptr<EventLoop> loop = EventLoop::Create(nullptr);
	if (loop == nullptr) {
		XCloseDisplay(connection);
		return nullptr;
	}
	std::unique_ptr<X11Clipboard> clipboard(
		new X11Clipboard(connection, std::move(loop)));
	clipboard->Start();
	return clipboard;
}


X11Clipboard::X11Clipboard(::Display* connection,
	std::unique_ptr<EventLoop> loop) :
	fConnection(connection),
	fLoop(std::move(loop))
{
	XSetIOErrorExitHandler(connection, &X11Clipboard::ConnectionBroke, this);
	int screen = DefaultScreen(connection);
	XSetWindowAttributes attributes = {};
	attributes.event_mask = PropertyChangeMask;
	fWindow = XCreateWindow(connection, RootWindow(connection, screen), -10,
		-10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask,
		&attributes);
	fClipboardAtom = XInternAtom(connection, "CLIPBOARD", False);
	fPrimaryAtom = XA_PRIMARY;
	fTargets = XInternAtom(connection, "TARGETS", False);
	fUtf8 = XInternAtom(connection, "UTF8_STRING", False);
	fText = XInternAtom(connection, "TEXT", False);
	fString = XA_STRING;
	fAtomAtom = XA_ATOM;
	fProperty = XInternAtom(connection, "_QM_CLIPBOARD", False);
	XFlush(connection);
}


X11Clipboard::~X11Clipboard()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fQuit = true;
	}
	fLoop->Stop();
	// A broken connection takes no requests, but is closed all the same,
	// unless Xlib never learnt that it broke: closing would ask the server.
	if (!fLost)
		XDestroyWindow(fConnection, fWindow);
	if (fUnseenBreak)
		close(ConnectionNumber(fConnection));
	else
		XCloseDisplay(fConnection);
}


Atom
X11Clipboard::SelectionAtom(ClipboardKind kind) const
{
	return kind == ClipboardKind::Primary ? fPrimaryAtom : fClipboardAtom;
}


void
X11Clipboard::Wake()
{
	fLoop->Wake();
}


void
X11Clipboard::SetText(ClipboardKind kind, const std::string& text)
{
	if (text.size() > kMaxText)
		return;
	{
		std::lock_guard<std::mutex> lock(fLock);
		Held& held = fHeld[Index(kind)];
		held.text = text;
		held.owned = true;
		held.claim = true;
	}
	Wake();
}


bool
X11Clipboard::GetText(ClipboardKind kind, std::string* text)
{
	std::unique_lock<std::mutex> lock(fLock);
	const Held& held = fHeld[Index(kind)];
	if (held.owned) {
		if (text != nullptr)
			*text = held.text;
		return true;
	}
	// One read at a time; a caller that finds one going waits its turn.
	if (!fChanged.wait_for(lock, kAnswerTimeout,
			[&] { return !fAsking || fQuit; })
		|| fQuit)
		return false;
	fAsking = true;
	fAskPending = true;
	fAnswered = false;
	fAsked = SelectionAtom(kind);
	lock.unlock();
	Wake();
	lock.lock();
	bool answered = fChanged.wait_for(lock, kAnswerTimeout,
		[&] { return fAnswered || fQuit; });
	bool got = answered && fAnswered && fGotText;
	if (got && text != nullptr)
		*text = fAnswer;
	fAsking = false;
	fAskPending = false;
	fAnswer.clear();
	fChanged.notify_all();
	return got;
}


void
X11Clipboard::ConnectionBroke(::Display* connection, void* clipboard)
{
	static_cast<X11Clipboard*>(clipboard)->fLost = true;
	// The clipboard's thread is the only one that uses the connection.
	ResumeAfterBreak(connection);
}


void
X11Clipboard::Start()
{
	EventLoop::Hooks hooks;
	hooks.beforeSleep = [this] { return Turn(); };
	fLoop->SetHooks(std::move(hooks));
	fLoop->Watch(ConnectionNumber(fConnection), POLLIN,
		[this](short revents) { Polled(revents); });
	fLoop->Start("clipboard");
}


bool
X11Clipboard::Turn()
{
	if (!fLost)
		TakePending();
	while (!fLost && XPending(fConnection) > 0) {
		XEvent event;
		XNextEvent(fConnection, &event);
		HandleEvent(event);
	}
	std::lock_guard<std::mutex> lock(fLock);
	if (fLost) {
		// Readers waiting for an answer hear that none comes.
		fQuit = true;
		fChanged.notify_all();
	}
	if (fQuit)
		fLoop->Quit();
	return true;
}


void
X11Clipboard::Polled(short revents)
{
	// Xlib's next read finds the break and says so (ConnectionBroke);
	// should it not, the connection is given up on without it.
	if ((revents & (POLLHUP | POLLERR)) == 0 || fHangUps++ == 0)
		return;
	std::lock_guard<std::mutex> lock(fLock);
	fUnseenBreak = !fLost;
	fLost = true;
	fQuit = true;
	fChanged.notify_all();
	fLoop->Abandon();
}


// Claims what SetText stored and starts the read GetText asked for.
void
X11Clipboard::TakePending()
{
	bool claim[2];
	Atom ask = None;
	{
		std::lock_guard<std::mutex> lock(fLock);
		for (int i = 0; i < 2; i++) {
			claim[i] = fHeld[i].claim;
			fHeld[i].claim = false;
		}
		if (fAskPending) {
			fAskPending = false;
			ask = fAsked;
		}
	}
	for (int i = 0; i < 2; i++) {
		if (!claim[i])
			continue;
		Atom selection = i == 1 ? fPrimaryAtom : fClipboardAtom;
		XSetSelectionOwner(fConnection, selection, fWindow, CurrentTime);
		// A connection that broke before the answer came named no other
		// owner: the text stays ours, for this process's own readers.
		if (XGetSelectionOwner(fConnection, selection) != fWindow && !fLost) {
			std::lock_guard<std::mutex> lock(fLock);
			fHeld[i].owned = false;
		}
	}
	if (ask != None) {
		XDeleteProperty(fConnection, fWindow, fProperty);
		XConvertSelection(fConnection, ask, fUtf8, fProperty, fWindow,
			CurrentTime);
	}
	XFlush(fConnection);
}


void
X11Clipboard::HandleEvent(XEvent& event)
{
	switch (event.type) {
		case SelectionRequest:
			Answer(event.xselectionrequest);
			break;
		case SelectionNotify:
			Received(event.xselection);
			break;
		case SelectionClear:
		{
			// Another client has taken it: its text is no longer ours.
			std::lock_guard<std::mutex> lock(fLock);
			for (int i = 0; i < 2; i++) {
				Atom selection = i == 1 ? fPrimaryAtom : fClipboardAtom;
				if (event.xselectionclear.selection == selection
					&& !fHeld[i].claim)
					fHeld[i].owned = false;
			}
			break;
		}
	}
}


// Another client asks for a selection we hold. Whatever it asks for, the
// answer names only a property on its own window, and only text we hold.
void
X11Clipboard::Answer(const XSelectionRequestEvent& request)
{
	XSelectionEvent reply = {};
	reply.type = SelectionNotify;
	reply.display = request.display;
	reply.requestor = request.requestor;
	reply.selection = request.selection;
	reply.target = request.target;
	reply.time = request.time;
	reply.property = None;

	std::string text;
	bool held = false;
	{
		std::lock_guard<std::mutex> lock(fLock);
		for (int i = 0; i < 2; i++) {
			Atom selection = i == 1 ? fPrimaryAtom : fClipboardAtom;
			if (request.selection == selection && fHeld[i].owned) {
				text = fHeld[i].text;
				held = true;
			}
		}
	}
	// Old clients name no property: the target is the property then.
	Atom property = request.property != None ? request.property
											 : request.target;
	if (held && request.owner == fWindow
		&& Deliver(request.requestor, property, request.target, text))
		reply.property = property;

	XSendEvent(fConnection, request.requestor, False, NoEventMask,
		(XEvent*)&reply);
	XFlush(fConnection);
}


bool
X11Clipboard::Deliver(Window requestor, Atom property, Atom target,
	const std::string& text)
{
	if (target == fTargets) {
		Atom targets[] = { fTargets, fUtf8, fText, fString };
		XChangeProperty(fConnection, requestor, property, fAtomAtom, 32,
			PropModeReplace, (const unsigned char*)targets, 4);
		return true;
	}
	if (target == fUtf8 || target == fText) {
		XChangeProperty(fConnection, requestor, property, fUtf8, 8,
			PropModeReplace, (const unsigned char*)text.data(),
			(int)text.size());
		return true;
	}
	if (target == fString) {
		std::string latin = ToLatin1(text);
		XChangeProperty(fConnection, requestor, property, fString, 8,
			PropModeReplace, (const unsigned char*)latin.data(),
			(int)latin.size());
		return true;
	}
	return false;
}


// The answer to our own read: text in our property, or nothing.
void
X11Clipboard::Received(const XSelectionEvent& notify)
{
	bool got = false;
	std::string text;
	if (notify.requestor == fWindow && notify.property == fProperty) {
		Atom type = None;
		int format = 0;
		unsigned long items = 0;
		unsigned long remaining = 0;
		unsigned char* data = nullptr;
		// Lengths count 32-bit units; a bounded read, never INCR.
		if (XGetWindowProperty(fConnection, fWindow, fProperty, 0, kMaxText / 4,
				True, AnyPropertyType, &type, &format, &items, &remaining,
				&data)
				== Success
			&& format == 8 && remaining == 0
			&& (type == fUtf8 || type == fString)) {
			text.assign((const char*)data, items);
			if (type == fString)
				text = FromLatin1(text);
			got = true;
		}
		if (data != nullptr)
			XFree(data);
	}
	std::lock_guard<std::mutex> lock(fLock);
	if (fAsking && notify.selection == fAsked) {
		fAnswered = true;
		fGotText = got;
		fAnswer = text;
		fChanged.notify_all();
	}
}

} // namespace BPrivate
