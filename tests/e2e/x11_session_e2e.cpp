// The X server going away and another taking its place on the same
// display: windows outlive the first and show on the second, and the
// tray service that showed its items on it alone saves them and ends.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ProcessRunner.h"
#include "Session.h"
#include "SurfacePixels.h"
#include "X11Clipboard.h"
#include "X11Session.h"
#include "X11TestKit.h"

using namespace BPrivate;
using namespace X11TestKit;

namespace {

using e2e::kDeskbar;
using e2e::kItem;


// What xwininfo says of the window of that name on the server.
std::string
WindowInfo(const std::string& server, const std::string& name)
{
	return test::Run({ test::FindProgram("xwininfo"), "-name", name },
		test::Environment().Set("DISPLAY", server))
		.out;
}


bool
ShowsWindow(const std::string& server, const std::string& name)
{
	return WindowInfo(server, name).find("Map State: IsViewable")
		!= std::string::npos;
}


SurfaceOptions
WindowNamed(const char* title, BRect frame)
{
	SurfaceOptions options;
	options.kind = SurfaceKind::Normal;
	options.frame = frame;
	options.title = title;
	options.className = "QMTest";
	return options;
}


// A session on an X server of the test's own, which the test ends and
// starts again on the same display.
class ServerComesAndGoes : public e2e::Session {
protected:
	void SetUp() override
	{
		e2e::Session::SetUp();
		if (!HasFatalFailure())
			StartOwnXServer();
	}

	void TearDown() override
	{
		e2e::Session::TearDown();
		// A case that moved the process to its server moves it back: the
		// next case's probe looks at with-xserver.sh's.
		setenv("DISPLAY", fWithXServer.c_str(), 1);
	}

	std::string fWithXServer = getenv("DISPLAY") != nullptr ? getenv("DISPLAY")
															: "";
};

} // namespace


TEST_F(ServerComesAndGoes, WindowsWaitForTheNextServerAndShowOnIt)
{
	ASSERT_TRUE(HaveProgram("xwininfo"));
	test::XServer& server = *fX;
	std::string why;
	setenv("DISPLAY", server.Name().c_str(), 1);

	std::string error;
	std::unique_ptr<X11Session> session = X11Session::Open(&error);
	ASSERT_NE(session, nullptr) << error;
	std::atomic<int> losses{ 0 };
	session->WatchLoss([&] { losses++; });

	EventLogPtr log = StartEventLog();
	std::unique_ptr<Surface> kept = session->CreateSurface(
		WindowNamed("kept", BRect(20, 20, 83, 67)), BMessenger(log.get()));
	auto bitmap = PatternBitmap(BRect(0, 0, 63, 47));
	kept->Present(PixelsOf(*bitmap), bitmap->Bounds());
	kept->Show();
	ASSERT_TRUE(WaitUntil([&] { return ShowsWindow(server.Name(), "kept"); }));

	// A window thread keeps presenting while the server goes: the
	// connection breaks under it, in its own puts or the display thread's.
	std::atomic<bool> presenting{ true };
	std::thread presenter([&] {
		while (presenting)
			kept->Present(PixelsOf(*bitmap), bitmap->Bounds());
	});
	server.Stop();
	EXPECT_TRUE(WaitUntil([&] { return losses.load() == 1; }));
	EXPECT_FALSE(session->IsConnected());

	// Without a server, windows are made and shown all the same.
	std::unique_ptr<Surface> waiting = session->CreateSurface(
		WindowNamed("waiting", BRect(100, 20, 163, 67)), BMessenger(log.get()));
	waiting->Present(PixelsOf(*bitmap), bitmap->Bounds());
	waiting->Show();
	EXPECT_FALSE(session->IsConnected());
	std::unique_ptr<Surface> hidden = session->CreateSurface(
		WindowNamed("hidden", BRect(180, 20, 243, 67)), BMessenger(log.get()));

	// The next window made finds the new server, and every window that
	// was shown shows there again, asked to draw once more.
	ASSERT_TRUE(server.Start(&why)) << why;
	log->Clear();
	std::unique_ptr<Surface> next = session->CreateSurface(
		WindowNamed("next", BRect(20, 100, 83, 147)), BMessenger(log.get()));
	next->Show();
	EXPECT_TRUE(session->IsConnected());
	for (const char* name : { "kept", "waiting", "next" }) {
		EXPECT_TRUE(WaitUntil([&] { return ShowsWindow(server.Name(), name); }))
			<< name << ": " << WindowInfo(server.Name(), name);
	}
	EXPECT_FALSE(ShowsWindow(server.Name(), "hidden"));
	EXPECT_TRUE(log->WaitFor(kMsgRedraw));
	// Where the window was on the first server.
	EXPECT_NE(
		WindowInfo(server.Name(), "kept").find("Absolute upper-left X:  20"),
		std::string::npos)
		<< WindowInfo(server.Name(), "kept");
	EXPECT_EQ(losses.load(), 1);

	presenting = false;
	presenter.join();
	kept.reset();
	waiting.reset();
	hidden.reset();
	next.reset();
	session.reset();
}


// The clipboard's connection of its own breaks with the server: what was
// copied here stays, and nothing ends the process or waits for ever.
TEST_F(ServerComesAndGoes, TheClipboardOutlivesItsServer)
{
	test::XServer& server = *fX;
	std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::Open(
		server.Name().c_str());
	ASSERT_NE(clipboard, nullptr);
	clipboard->SetText(ClipboardKind::Clipboard, "copied");
	{
		// Held on the server, not just asked for.
		::Display* other = XOpenDisplay(server.Name().c_str());
		ASSERT_NE(other, nullptr);
		Atom selection = XInternAtom(other, "CLIPBOARD", False);
		EXPECT_TRUE(WaitUntil(
			[&] { return XGetSelectionOwner(other, selection) != None; }));
		XCloseDisplay(other);
	}

	server.Stop();
	std::string text;
	// Another client's selection can no longer be read.
	EXPECT_TRUE(WaitUntil(
		[&] { return !clipboard->GetText(ClipboardKind::Primary, &text); }));
	EXPECT_TRUE(clipboard->GetText(ClipboardKind::Clipboard, &text));
	EXPECT_EQ(text, "copied");
	clipboard.reset();
}


// Under a plain X11 session, the service's items show on its X display
// alone: when the server goes, the session is over.
TEST_F(ServerComesAndGoes, DeskbarSavesItsItemsAndEndsWhenTheServerGoes)
{
	StartService();
	Install();
	// No tray on a bare server: the service's own window.
	ASSERT_TRUE(WaitForPlacement("window"));

	fX->Stop();
	EXPECT_TRUE(WaitUntil([&] { return !fService->Running(); }))
		<< fService->Err();
	EXPECT_EQ(fService->Stop(), 0) << fService->Err();
	EXPECT_NE(fService->Err().find("saving them and ending"), std::string::npos)
		<< fService->Err();

	// Saved: a service without a display brings the item back.
	test::Environment headless = fEnv;
	headless.Unset("DISPLAY");
	test::Background again({ kDeskbar }, headless);
	std::string listed;
	EXPECT_TRUE(WaitUntil([&] {
		listed = test::Run({ kDeskbar, "--list" }, headless).out;
		return test::ListedNames(listed).find(kItem) != std::string::npos;
	})) << listed
		<< again.Err();
	EXPECT_EQ(again.Stop(), 0) << again.Err();
}
