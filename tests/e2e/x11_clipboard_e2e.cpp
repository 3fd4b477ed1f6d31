// The clipboard against a real X server: what the platform copies, another
// client pastes, and what another client holds, the platform pastes, for
// the CLIPBOARD and PRIMARY selections both.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "X11Clipboard.h"
#include "X11TestKit.h"

namespace {

using BPrivate::ClipboardKind;
using BPrivate::X11Clipboard;

// Another client: a window of the probe's own connection.
class Client {
public:
	explicit Client(::Display* connection) :
		fConnection(connection),
		fWindow(XCreateSimpleWindow(connection, DefaultRootWindow(connection),
			0, 0, 1, 1, 0, 0, 0)),
		fUtf8(XInternAtom(connection, "UTF8_STRING", False)),
		fProperty(XInternAtom(connection, "_TEST_PASTE", False))
	{
		XSelectInput(connection, fWindow, PropertyChangeMask);
	}

	~Client() { XDestroyWindow(fConnection, fWindow); }

	// Pastes the selection as UTF8_STRING, as a client does: asks its
	// owner and waits, with a watchdog, for the answer.
	bool Paste(Atom selection, std::string* text)
	{
		XConvertSelection(fConnection, selection, fUtf8, fProperty, fWindow,
			CurrentTime);
		XFlush(fConnection);
		XEvent event;
		bool answered = X11TestKit::WaitUntil([&] {
			return XCheckTypedWindowEvent(fConnection, fWindow, SelectionNotify,
				&event);
		});
		if (!answered || event.xselection.property == None)
			return false;
		Atom type;
		int format;
		unsigned long items, remaining;
		unsigned char* data = nullptr;
		if (XGetWindowProperty(fConnection, fWindow, fProperty, 0, 1024, True,
				AnyPropertyType, &type, &format, &items, &remaining, &data)
			!= Success)
			return false;
		text->assign((const char*)data, items);
		XFree(data);
		return type == fUtf8;
	}

	// Takes the selection, then answers requests for it with text until
	// done says so.
	void Hold(Atom selection, const std::string& text,
		const std::function<bool()>& done)
	{
		XSetSelectionOwner(fConnection, selection, fWindow, CurrentTime);
		XFlush(fConnection);
		ASSERT_EQ(XGetSelectionOwner(fConnection, selection), fWindow);
		EXPECT_TRUE(X11TestKit::WaitUntil([&] {
			XEvent event;
			while (XCheckTypedEvent(fConnection, SelectionRequest, &event)) {
				const XSelectionRequestEvent& request = event.xselectionrequest;
				XSelectionEvent reply = {};
				reply.type = SelectionNotify;
				reply.requestor = request.requestor;
				reply.selection = request.selection;
				reply.target = request.target;
				reply.time = request.time;
				reply.property = None;
				if (request.target == fUtf8) {
					XChangeProperty(fConnection, request.requestor,
						request.property, fUtf8, 8, PropModeReplace,
						(const unsigned char*)text.data(), (int)text.size());
					reply.property = request.property;
				}
				XSendEvent(fConnection, request.requestor, False, 0,
					(XEvent*)&reply);
				XFlush(fConnection);
			}
			return done();
		}));
	}

private:
	::Display* fConnection;
	Window fWindow;
	Atom fUtf8;
	Atom fProperty;
};

} // namespace


TEST(X11Clipboard, CopiesToOtherClientsAndPastesFromThem)
{
	std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::Open(
		getenv("DISPLAY"));
	ASSERT_NE(clipboard, nullptr);
	X11TestKit::XProbe probe;
	::Display* connection = probe.Connection();
	Client client(connection);
	const Atom clipboardAtom = XInternAtom(connection, "CLIPBOARD", False);

	struct Case {
		ClipboardKind kind;
		Atom selection;
		const char* text;
	};
	const Case cases[] = {
		{ ClipboardKind::Clipboard, clipboardAtom, "42" },
		{ ClipboardKind::Primary, XA_PRIMARY, "gr\xc3\xbc\xc3\x9f 7" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		// Copied here, pasted there.
		clipboard->SetText(c.kind, c.text);
		std::string pasted;
		EXPECT_TRUE(X11TestKit::WaitUntil([&] {
			return probe.SelectionOwner(
					   c.selection == XA_PRIMARY ? "PRIMARY" : "CLIPBOARD")
				!= None;
		}));
		EXPECT_TRUE(client.Paste(c.selection, &pasted));
		EXPECT_EQ(pasted, c.text);

		// Copied there, pasted here: the other client now holds it.
		const std::string theirs = std::string("theirs ") + c.text;
		std::future<std::string> read = std::async(std::launch::async, [&] {
			// The other client has taken the selection first.
			std::string text;
			for (int i = 0; i < 100; i++) {
				if (clipboard->GetText(c.kind, &text) && text == theirs)
					return text;
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
			return text;
		});
		client.Hold(c.selection, theirs, [&] {
			return read.wait_for(std::chrono::seconds(0))
				== std::future_status::ready;
		});
		EXPECT_EQ(read.get(), theirs);
	}
}
