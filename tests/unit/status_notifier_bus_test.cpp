// Tray items as status notifier items, on a bus daemon of the test's own:
// following the watcher and its host, being listed by it, what a host
// reads of an item and when it is told to, a tick that allocates nothing,
// and the item's menu as hosts drive it; the bus loop's work run by the
// caller while its thread sleeps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

#include <AppDefs.h>
#include <Bitmap.h>
#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <View.h>
#include <Window.h>

#include "AllocationCount.h"
#include "BusLoop.h"
#include "NotifierCore.h"
#include "NotifierSurface.h"
#include "ProcessRunner.h"
#include "SurfacePixels.h"
#include "ViewTestSupport.h"

using BPrivate::BusLoop;
using BPrivate::NotifierCore;
using BPrivate::NotifierSurface;

namespace {

const int sHeadless = setenv("QM_DISPLAY", "headless", 1);


// How many times the process's bus thread has gone to sleep and been
// woken (or blocked on a lock): its voluntary context switches.
long
BusThreadWakes()
{
	for (const auto& task :
		std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream status(task.path() / "status");
		std::string line;
		bool bus = false;
		while (std::getline(status, line)) {
			if (line == "Name:\tstatusnotifier")
				bus = true;
			if (bus && line.rfind("voluntary_ctxt_switches:", 0) == 0)
				return std::stol(line.substr(line.find(':') + 1));
		}
	}
	return -1;
}


// A watcher as panels run one: it owns the watcher's name, takes
// registrations, lists them (or, as a host that has lost its way, keeps
// none) and says whether a host is there. It serves the bus in a thread of
// its own.
class FakeWatcher {
public:
	explicit FakeWatcher(bool host, bool lists = true) :
		fHost(host),
		fLists(lists)
	{
		EXPECT_GE(sd_bus_open_user(&fBus), 0);
		EXPECT_GE(sd_bus_add_object_vtable(fBus, &fObject,
					  "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
					  kTable, this),
			0);
		EXPECT_GE(sd_bus_request_name(fBus, "org.kde.StatusNotifierWatcher", 0),
			0);
		fThread = std::thread([this] {
			while (!fStop) {
				{
					std::lock_guard<std::mutex> guard(fLock);
					while (sd_bus_process(fBus, nullptr) > 0)
						;
					if (fAnnounce) {
						fAnnounce = false;
						sd_bus_emit_signal(fBus, "/StatusNotifierWatcher",
							"org.kde.StatusNotifierWatcher",
							"StatusNotifierHostRegistered", "");
						sd_bus_flush(fBus);
					}
					for (const std::string& item : fDropped) {
						std::erase(fItems, item);
						sd_bus_emit_signal(fBus, "/StatusNotifierWatcher",
							"org.kde.StatusNotifierWatcher",
							"StatusNotifierItemUnregistered", "s",
							item.c_str());
						sd_bus_flush(fBus);
					}
					fDropped.clear();
				}
				sd_bus_wait(fBus, 20000);
			}
		});
	}

	~FakeWatcher()
	{
		fStop = true;
		fThread.join();
		sd_bus_slot_unref(fObject);
		sd_bus_flush_close_unref(fBus);
	}

	void RegisterHost()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fHost = true;
		fAnnounce = true;
	}

	// Forgets an item that is still there, as a host that has lost its
	// way does, and says so.
	void Drop(const std::string& item)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fDropped.push_back(item);
	}

	std::vector<std::string> Items()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fItems;
	}

private:
	static int Register(sd_bus_message* call, void* data, sd_bus_error*)
	{
		FakeWatcher* watcher = static_cast<FakeWatcher*>(data);
		const char* service = nullptr;
		int r = sd_bus_message_read(call, "s", &service);
		if (r < 0)
			return r;
		watcher->fItems.push_back(service);
		if (watcher->fLists) {
			sd_bus_emit_signal(watcher->fBus, "/StatusNotifierWatcher",
				"org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
				"s", (std::string(service) + "/StatusNotifierItem").c_str());
		}
		return sd_bus_reply_method_return(call, "");
	}

	static int ListProperty(sd_bus*, const char*, const char*, const char*,
		sd_bus_message* reply, void* data, sd_bus_error*)
	{
		FakeWatcher* watcher = static_cast<FakeWatcher*>(data);
		int r = sd_bus_message_open_container(reply, 'a', "s");
		for (const std::string& item : watcher->fItems) {
			if (r >= 0 && watcher->fLists)
				r = sd_bus_message_append(reply, "s", item.c_str());
		}
		return r < 0 ? r : sd_bus_message_close_container(reply);
	}

	static int HostProperty(sd_bus*, const char*, const char*, const char*,
		sd_bus_message* reply, void* data, sd_bus_error*)
	{
		return sd_bus_message_append(reply, "b",
			(int)static_cast<FakeWatcher*>(data)->fHost);
	}

	static constexpr sd_bus_vtable kTable[] = { SD_BUS_VTABLE_START(0),
		SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", Register, 0),
		SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", HostProperty, 0,
			0),
		SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", ListProperty, 0,
			0),
		SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
		SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
		SD_BUS_VTABLE_END };

	std::mutex fLock;
	sd_bus* fBus = nullptr;
	sd_bus_slot* fObject = nullptr;
	bool fHost;
	const bool fLists;
	bool fAnnounce = false;
	std::vector<std::string> fDropped;
	std::vector<std::string> fItems;
	std::atomic<bool> fStop{ false };
	std::thread fThread;
};


// Opens its menu on a secondary click, and notes every click's buttons.
class ItemView : public BView {
public:
	ItemView(BHandler* target) :
		BView(BRect(0, 0, 8, 15), "item", B_FOLLOW_NONE, B_WILL_DRAW),
		fMenu(new BPopUpMenu("menu", false, false))
	{
		fMenu->AddItem(new BMenuItem("Preferences", new BMessage('pref')));
		fMenu->AddSeparatorItem();
		fMenu->AddItem(new BMenuItem("About...", new BMessage('abou')));
		fMenu->AddItem(new BMenuItem("Quit_now", new BMessage('quit')));
		fMenu->SetTargetForItems(target);
	}

	~ItemView() override { delete fMenu; }

	void MouseDown(BPoint where) override
	{
		BPoint point;
		uint32 buttons = 0;
		GetMouse(&point, &buttons, true);
		{
			std::lock_guard<std::mutex> guard(fLock);
			fClicks.push_back(buttons);
		}
		if ((buttons & B_SECONDARY_MOUSE_BUTTON) != 0)
			fMenu->Go(ConvertToScreen(where), true, false, true);
	}

	std::vector<uint32> Clicks()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fClicks;
	}

private:
	BPopUpMenu* fMenu;
	std::mutex fLock;
	std::vector<uint32> fClicks;
};


// A window whose views' tool tips a test hands to its own surfaces.
class TipWindow : public BWindow {
public:
	TipWindow() :
		BWindow(BRect(0, 0, 31, 15), "tray", B_BORDERED_WINDOW, 0)
	{
	}

	using BWindow::ToolTips;
};


class StatusNotifierBus : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string socket = fDir.Path() + "/bus";
		fDaemon = std::make_unique<test::Background>(
			std::vector<std::string>{ test::FindProgram("dbus-daemon"),
				"--session", "--nofork", "--address=unix:path=" + socket },
			test::Environment());
		setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
		// The socket appears a moment before the daemon listens on it.
		ASSERT_TRUE(test::WaitUntil([&] {
			return sd_bus_open_user(&fClient) >= 0;
		})) << "dbus-daemon did not start: "
			<< fDaemon->Err();
	}

	void TearDown() override
	{
		sd_bus_slot_unref(fNewIconMatch);
		sd_bus_flush_close_unref(fClient);
		fCore.reset();
		fDaemon.reset();
		unsetenv("DBUS_SESSION_BUS_ADDRESS");
	}

	void OpenCore()
	{
		std::string error;
		fCore = NotifierCore::Open([this] { fHostChanges.Raise(); }, &error);
		ASSERT_NE(fCore, nullptr) << error;
	}

	std::unique_ptr<NotifierSurface> MakeItem(BMessenger events,
		std::shared_ptr<BPrivate::ToolTipAreas> toolTips = nullptr)
	{
		BPrivate::SurfaceOptions options;
		options.kind = BPrivate::SurfaceKind::TrayIcon;
		options.frame = BRect(0, 0, 8, 15);
		options.title = "Test Item";
		options.toolTips = std::move(toolTips);
		auto surface = std::make_unique<NotifierSurface>(fCore, options,
			events);
		surface->Show();
		return surface;
	}

	// The bus name the watcher was told of last.
	std::string WaitForRegistration(FakeWatcher& watcher, size_t count = 1)
	{
		std::string name;
		EXPECT_TRUE(test::WaitUntil([&] {
			std::vector<std::string> items = watcher.Items();
			if (items.size() < count)
				return false;
			name = items.back();
			return true;
		}));
		return name;
	}

	std::string StringProperty(const std::string& item, const char* name)
	{
		sd_bus_error error = SD_BUS_ERROR_NULL;
		char* value = nullptr;
		int r = sd_bus_get_property_string(fClient, item.c_str(),
			"/StatusNotifierItem", "org.kde.StatusNotifierItem", name, &error,
			&value);
		sd_bus_error_free(&error);
		std::string result = r >= 0 && value != nullptr ? value : "(error)";
		free(value);
		return result;
	}

	// The ToolTip's title and text, "title|text".
	std::string ToolTip(const std::string& item)
	{
		sd_bus_message* reply = nullptr;
		std::string result = "(error)";
		const char* title = nullptr;
		const char* text = nullptr;
		if (sd_bus_get_property(fClient, item.c_str(), "/StatusNotifierItem",
				"org.kde.StatusNotifierItem", "ToolTip", nullptr, &reply,
				"(sa(iiay)ss)")
				>= 0
			&& sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") >= 0
			&& sd_bus_message_skip(reply, "sa(iiay)") >= 0
			&& sd_bus_message_read(reply, "ss", &title, &text) >= 0)
			result = std::string(title) + "|" + text;
		sd_bus_message_unref(reply);
		return result;
	}

	// The sizes of the pixmaps, and the bytes of the one `side` square.
	std::vector<int32_t> Pixmaps(const std::string& item, int32_t side = 0,
		std::vector<uint8_t>* bytesOfSide = nullptr)
	{
		sd_bus_error error = SD_BUS_ERROR_NULL;
		sd_bus_message* reply = nullptr;
		std::vector<int32_t> sizes;
		if (sd_bus_get_property(fClient, item.c_str(), "/StatusNotifierItem",
				"org.kde.StatusNotifierItem", "IconPixmap", &error, &reply,
				"a(iiay)")
				>= 0
			&& sd_bus_message_enter_container(reply, 'a', "(iiay)") >= 0) {
			while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
				int32_t width = 0, height = 0;
				const void* bytes = nullptr;
				size_t size = 0;
				sd_bus_message_read(reply, "ii", &width, &height);
				sd_bus_message_read_array(reply, 'y', &bytes, &size);
				EXPECT_EQ(size, (size_t)width * height * 4);
				EXPECT_EQ(width, height);
				if (bytesOfSide != nullptr && width == side)
					bytesOfSide->assign((const uint8_t*)bytes,
						(const uint8_t*)bytes + size);
				sizes.push_back(width);
				sd_bus_message_exit_container(reply);
			}
		}
		sd_bus_message_unref(reply);
		sd_bus_error_free(&error);
		return sizes;
	}

	// Counts the item's NewIcon signals as the client reads them.
	void CountNewIcons(const std::string& item)
	{
		ASSERT_GE(sd_bus_match_signal(
					  fClient, &fNewIconMatch, item.c_str(),
					  "/StatusNotifierItem", "org.kde.StatusNotifierItem",
					  "NewIcon",
					  [](sd_bus_message*, void* data, sd_bus_error*) {
						  (*static_cast<std::atomic<int>*>(data))++;
						  return 0;
					  },
					  &fNewIcons),
			0);
	}

	// An item with tips of its own (fToolTips) shown to the watcher's
	// host, the NewIcons the host hears counted: where the tests of an
	// item's changes start.
	std::unique_ptr<NotifierSurface> ShowCountedItem(FakeWatcher& watcher,
		std::string* item)
	{
		OpenCore();
		std::unique_ptr<NotifierSurface> surface = MakeItem(BMessenger(),
			fToolTips);
		*item = WaitForRegistration(watcher);
		CountNewIcons(*item);
		return surface;
	}

	// Reads what the bus holds for the client; true once count NewIcons
	// are in. Without std::function, so that waiting allocates nothing.
	bool WaitForNewIcons(int count)
	{
		auto deadline = std::chrono::steady_clock::now() + test::kWatchdog;
		while (std::chrono::steady_clock::now() < deadline) {
			while (sd_bus_process(fClient, nullptr) > 0)
				;
			if (fNewIcons >= count)
				return true;
			sd_bus_wait(fClient, 10000);
		}
		return false;
	}

	// What the client has read: every signal sent before the answer to a
	// call made now is in once the answer is.
	void Settle(const std::string& item)
	{
		StringProperty(item, "Status");
		while (sd_bus_process(fClient, nullptr) > 0)
			;
	}

	test::TempDir fDir;
	std::unique_ptr<test::Background> fDaemon;
	sd_bus* fClient = nullptr;
	std::shared_ptr<NotifierCore> fCore;
	viewtest::Signal fHostChanges;
	sd_bus_slot* fNewIconMatch = nullptr;
	std::atomic<int> fNewIcons{ 0 };
	std::shared_ptr<BPrivate::ToolTipAreas> fToolTips
		= std::make_shared<BPrivate::ToolTipAreas>();
};

} // namespace


TEST_F(StatusNotifierBus, FollowsTheWatcherAndItsHost)
{
	OpenCore();
	EXPECT_FALSE(fCore->HostAvailable());
	std::unique_ptr<NotifierSurface> item = MakeItem(BMessenger());

	{
		// A watcher alone shows nothing; its host does.
		FakeWatcher watcher(false);
		std::string name = WaitForRegistration(watcher);
		EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u) << name;
		EXPECT_FALSE(fCore->HostAvailable());
		watcher.RegisterHost();
		ASSERT_TRUE(fHostChanges.Wait(1));
		EXPECT_TRUE(fCore->HostAvailable());
	}
	// The panel ended.
	ASSERT_TRUE(fHostChanges.Wait(2));
	EXPECT_FALSE(fCore->HostAvailable());

	// A new one is told of the item again, and has its host at once.
	FakeWatcher again(true);
	ASSERT_TRUE(fHostChanges.Wait(3));
	EXPECT_TRUE(fCore->HostAvailable());
	EXPECT_FALSE(WaitForRegistration(again).empty());

	// An item taken away leaves the bus.
	std::string name = again.Items().back();
	item.reset();
	EXPECT_TRUE(test::WaitUntil(
		[&] { return StringProperty(name, "Title") == "(error)"; }));
}


TEST_F(StatusNotifierBus, HandsTheHostSquarePixelsAndTheItemsName)
{
	FakeWatcher watcher(true);
	OpenCore();
	EXPECT_TRUE(fCore->HostAvailable());
	std::unique_ptr<NotifierSurface> surface = MakeItem(BMessenger());
	std::string item = WaitForRegistration(watcher);

	struct Expected {
		const char* property;
		const char* value;
	};
	for (const Expected& each : { Expected{ "Category", "Hardware" },
			 Expected{ "Status", "Active" }, Expected{ "Title", "Test Item" },
			 Expected{ "Id", "Test Item" }, Expected{ "IconName", "" } }) {
		EXPECT_EQ(StringProperty(item, each.property), each.value)
			<< each.property;
	}
	sd_bus_message* reply = nullptr;
	const char* menu = nullptr;
	ASSERT_GE(sd_bus_get_property(fClient, item.c_str(), "/StatusNotifierItem",
				  "org.kde.StatusNotifierItem", "Menu", nullptr, &reply, "o"),
		0);
	ASSERT_GE(sd_bus_message_read(reply, "o", &menu), 0);
	EXPECT_STREQ(menu, "/MenuBar");
	sd_bus_message_unref(reply);

	// NewIcon tells of pixels that changed, and of nothing else.
	CountNewIcons(item);
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32);
	viewtest::FillBitmap(&bitmap, rgb_color{ 0x6e, 0xb4, 0xff, 255 });
	auto present = [&] {
		surface->Present(BPrivate::PixelsOf(bitmap), bitmap.Bounds());
	};
	present();
	ASSERT_TRUE(WaitForNewIcons(1));
	present();
	viewtest::FillBitmap(&bitmap, rgb_color{ 0x20, 0x20, 0x40, 255 });
	present();
	ASSERT_TRUE(WaitForNewIcons(2));

	// Every size a host may want, so that none needs to scale.
	std::vector<uint8_t> bytes;
	EXPECT_EQ(Pixmaps(item, 22, &bytes),
		(std::vector<int32_t>{ 16, 20, 22, 24, 28, 32, 40, 48, 64 }));
	Settle(item);
	EXPECT_EQ(fNewIcons, 2);

	// In 22 px the bar at scale 1 in the middle, A-R-G-B, transparent
	// around it (the odd pixel of slack to the right).
	ASSERT_EQ(bytes.size(), 22u * 22 * 4);
	auto pixel = [&](int side, int x, int y) {
		const uint8_t* p = &bytes[(y * side + x) * 4];
		return std::vector<int>{ p[0], p[1], p[2], p[3] };
	};
	const std::vector<int> bar{ 255, 0x20, 0x20, 0x40 };
	const std::vector<int> clear{ 0, 0, 0, 0 };
	EXPECT_EQ(pixel(22, 6, 3), bar);
	EXPECT_EQ(pixel(22, 14, 18), bar);
	EXPECT_EQ(pixel(22, 5, 8), clear);
	EXPECT_EQ(pixel(22, 15, 8), clear);
	EXPECT_EQ(pixel(22, 10, 2), clear);
	EXPECT_EQ(pixel(22, 10, 19), clear);

	// Drawn at twice the scale, the host gets the pixels as drawn where
	// twice the bar fits, and the bar at scale 1 where it does not.
	BBitmap dense(BRect(0, 0, 17, 31), B_RGB32);
	viewtest::FillBitmap(&dense, rgb_color{ 0x6e, 0xb4, 0xff, 255 });
	BPrivate::PixelView view = BPrivate::PixelsOf(dense);
	view.bounds = BRect(0, 0, 8, 15);
	view.scale = 2;
	surface->Present(view, view.bounds);
	ASSERT_TRUE(WaitForNewIcons(3));
	Pixmaps(item, 32, &bytes);
	ASSERT_EQ(bytes.size(), 32u * 32 * 4);
	EXPECT_EQ(pixel(32, 6, 31), (std::vector<int>{ 255, 0x6e, 0xb4, 0xff }));
	EXPECT_EQ(pixel(32, 23, 0), (std::vector<int>{ 255, 0x6e, 0xb4, 0xff }));
	EXPECT_EQ(pixel(32, 5, 31), clear);
	EXPECT_EQ(pixel(32, 24, 0), clear);
	Pixmaps(item, 16, &bytes);
	EXPECT_EQ(pixel(16, 3, 15), (std::vector<int>{ 255, 0x6e, 0xb4, 0xff }));
	EXPECT_EQ(pixel(16, 12, 15), clear);
}


// What waybar asks on each NewIcon, and dbusmenu hosts of the menu: every
// property at once, which fails whole if a single one does.
TEST_F(StatusNotifierBus, AnswersAGetAllOfTheItemAndOfItsMenu)
{
	FakeWatcher watcher(true);
	OpenCore();
	std::unique_ptr<NotifierSurface> surface = MakeItem(BMessenger());
	std::string item = WaitForRegistration(watcher);

	// name=value for strings and numbers, name:signature otherwise.
	auto getAll = [&](const char* path, const char* interface) {
		std::vector<std::string> found;
		sd_bus_error error = SD_BUS_ERROR_NULL;
		sd_bus_message* reply = nullptr;
		EXPECT_GE(sd_bus_call_method(fClient, item.c_str(), path,
					  "org.freedesktop.DBus.Properties", "GetAll", &error,
					  &reply, "s", interface),
			0)
			<< error.message;
		sd_bus_error_free(&error);
		if (reply == nullptr)
			return found;
		EXPECT_GE(sd_bus_message_enter_container(reply, 'a', "{sv}"), 0);
		while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
			const char* name = nullptr;
			const char* contents = nullptr;
			EXPECT_GE(sd_bus_message_read(reply, "s", &name), 0);
			EXPECT_GE(sd_bus_message_peek_type(reply, nullptr, &contents), 0);
			std::string entry = std::string(name) + ":" + contents;
			if (strcmp(contents, "s") == 0) {
				const char* value = nullptr;
				EXPECT_GE(sd_bus_message_read(reply, "v", "s", &value), 0);
				entry = std::string(name) + "=" + value;
				// The item's own icon theme is where the runtime directory is.
				if (strcmp(name, "IconThemePath") == 0
					&& strstr(value, "/deskbar-icons/") != nullptr)
					entry = std::string(name) + "=<theme>";
			} else if (strcmp(contents, "u") == 0) {
				uint32_t value = 0;
				EXPECT_GE(sd_bus_message_read(reply, "v", "u", &value), 0);
				entry = std::string(name) + "=" + std::to_string(value);
			} else
				EXPECT_GE(sd_bus_message_skip(reply, "v"), 0);
			found.push_back(entry);
			sd_bus_message_exit_container(reply);
		}
		sd_bus_message_unref(reply);
		return found;
	};
	EXPECT_EQ(getAll("/StatusNotifierItem", "org.kde.StatusNotifierItem"),
		(std::vector<std::string>{ "Category=Hardware", "Id=Test Item",
			"Title=Test Item", "Status=Active", "WindowId:i",
			"IconName=", "IconThemePath=<theme>", "IconPixmap:a(iiay)",
			"OverlayIconName=", "OverlayIconPixmap:a(iiay)",
			"AttentionIconName=", "AttentionIconPixmap:a(iiay)",
			"AttentionMovieName=", "ToolTip:(sa(iiay)ss)", "ItemIsMenu:b",
			"Menu:o" }));
	EXPECT_EQ(getAll("/MenuBar", "com.canonical.dbusmenu"),
		(std::vector<std::string>{ "Version=3", "TextDirection=ltr",
			"Status=normal", "IconThemePath:as" }));
}


TEST_F(StatusNotifierBus, OneNewIconForWhatCameBeforeItAndNoneOnceGone)
{
	FakeWatcher watcher(true);
	std::string item;
	std::unique_ptr<NotifierSurface> surface = ShowCountedItem(watcher, &item);
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32);

	// The bus thread is held while ten changes come: the host hears of
	// them once, and reads the last.
	auto hold = [&](viewtest::Signal& held, std::atomic<bool>& release) {
		fCore->Loop().Post([&] {
			held.Raise();
			while (!release)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		});
		ASSERT_TRUE(held.Wait());
	};
	viewtest::Signal held;
	std::atomic<bool> release{ false };
	hold(held, release);
	for (int i = 0; i < 10; i++) {
		viewtest::FillBitmap(&bitmap, rgb_color{ (uint8)(i * 20), 0, 0, 255 });
		surface->Present(BPrivate::PixelsOf(bitmap), bitmap.Bounds());
	}
	release = true;
	ASSERT_TRUE(WaitForNewIcons(1));
	std::vector<uint8_t> bytes;
	Pixmaps(item, 16, &bytes);
	ASSERT_EQ(bytes.size(), 16u * 16 * 4);
	EXPECT_EQ(bytes[(8 * 16 + 8) * 4 + 1], 180);
	Settle(item);
	EXPECT_EQ(fNewIcons, 1);

	// A change on its way when the item goes is not told: the host has
	// seen the item leave and hears nothing more of it.
	viewtest::Signal heldAgain;
	std::atomic<bool> releaseAgain{ false };
	hold(heldAgain, releaseAgain);
	viewtest::FillBitmap(&bitmap, rgb_color{ 0, 0xff, 0, 255 });
	surface->Present(BPrivate::PixelsOf(bitmap), bitmap.Bounds());
	surface->SetTitle("Renamed");
	surface.reset();
	releaseAgain = true;
	EXPECT_TRUE(test::WaitUntil(
		[&] { return StringProperty(item, "Title") == "(error)"; }));
	while (sd_bus_process(fClient, nullptr) > 0)
		;
	EXPECT_EQ(fNewIcons, 1);
}


// The width of the PNG a host finds at path (0 when none).
uint32_t
PngWidth(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	unsigned char header[24] = {};
	if (!file.read((char*)header, sizeof(header)))
		return 0;
	return (uint32_t)header[16] << 24 | (uint32_t)header[17] << 16
		| (uint32_t)header[18] << 8 | header[19];
}


TEST_F(StatusNotifierBus, AHostAtASizeTheThemeDoesNotWriteIsServedAtOnce)
{
	FakeWatcher watcher(true);
	std::string item;
	std::unique_ptr<NotifierSurface> surface = ShowCountedItem(watcher, &item);
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32);
	// Past its first changes, with no host reading it, the theme holds
	// the item at one size only.
	for (int i = 0; i < 24; i++) {
		viewtest::FillBitmap(&bitmap, rgb_color{ (uint8)(i * 10), 0, 0, 255 });
		surface->Present(BPrivate::PixelsOf(bitmap), bitmap.Bounds());
	}
	Settle(item);
	std::string theme = StringProperty(item, "IconThemePath");
	std::string name = StringProperty(item, "IconName");
	ASSERT_NE(name, "");
	auto icon = [&](const std::string& iconName) {
		return theme + "/hicolor/16x16/apps/" + iconName + ".png";
	};
	// A host at 16 that comes now finds the item under its name, at
	// another size; the next present, though nothing changed, tells it
	// of a name written at its own.
	EXPECT_EQ(PngWidth(icon(name)), 22u);
	int told = fNewIcons;
	surface->Present(BPrivate::PixelsOf(bitmap), bitmap.Bounds());
	ASSERT_TRUE(WaitForNewIcons(told + 1));
	std::string now = StringProperty(item, "IconName");
	EXPECT_NE(now, name);
	EXPECT_EQ(PngWidth(icon(now)), 16u);
	// Once served, a present that changes nothing tells nothing.
	surface->Present(BPrivate::PixelsOf(bitmap), bitmap.Bounds());
	Settle(item);
	EXPECT_EQ(fNewIcons, told + 1);
	EXPECT_EQ(StringProperty(item, "IconName"), now);
}


TEST_F(StatusNotifierBus, ATrayTickThroughTheSurfaceAllocatesNothing)
{
	FakeWatcher watcher(true);
	std::string item;
	std::unique_ptr<NotifierSurface> surface = ShowCountedItem(watcher, &item);
	// Listed: the watcher is done with the registration, and its thread
	// allocates nothing more.
	ASSERT_TRUE(test::WaitUntil([&] { return surface->Placement() == "sni"; }));

	// The meter's tick as the surface sees it: the view's tip follows the
	// sample, and the window's backing has the bar drawn (how much of it
	// is used changes, or not), presented; on a change the host is told
	// and reads the pixmaps back. (That the view's drawing allocates
	// nothing is the views' own test.)
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32);
	const std::string tips[] = { "Memory in use: 6.0 GiB of 8.0 GiB (75%)",
		"Memory in use: 2.0 GiB of 8.0 GiB (25%)" };
	int view = 0;
	int tip = 0;
	int icons = 0;
	int top = 1;
	auto tick = [&](int i, bool change) {
		if (change)
			tip = 1 - tip;
		fToolTips->Set(&view, bitmap.Bounds(), 0, tips[tip]);
		uint32* bits = (uint32*)bitmap.Bits();
		int32 stride = bitmap.BytesPerRow() / 4;
		if (change)
			top = 1 + i % 13;
		for (int y = 0; y < 16; y++) {
			for (int x = 0; x < 9; x++) {
				bool frame = x == 0 || x == 8 || y == 0 || y == 15;
				bits[y * stride + x] = frame ? 0x202020
					: y >= top               ? 0x6eb4ff
											 : 0x202040;
			}
		}
		surface->Present(BPrivate::PixelsOf(bitmap), bitmap.Bounds());
		if (change) {
			icons++;
			ASSERT_TRUE(WaitForNewIcons(icons));
			StringProperty(item, "Title");
		}
	};
	// The first ticks lay everything out and let the queues grow.
	for (int i = 0; i < 8; i++)
		tick(i, true);
	long wakes = BusThreadWakes();
	int changes = icons;
	// The bus's thread does its share of a tick: all threads count.
	test::AllocationCount allocations(test::AllocationCount::kAllThreads);
	for (int i = 8; i < 40; i++)
		tick(i, i % 2 == 0);
	EXPECT_EQ(allocations.Count(), 0);
	// The bus thread sleeps through the NewIcons, sent as the ticks come:
	// it wakes for the host's reads, one a change. A wake of its own for
	// each NewIcon would double that; a change that comes while it is
	// still busy with a read is posted to it, and a lock it waits on
	// counts as a wake too, so a loaded machine adds a few.
	ASSERT_GE(wakes, 0);
	int reads = icons - changes;
	EXPECT_LE(BusThreadWakes() - wakes, reads + reads / 2);
	// The ticks that changed nothing told the host nothing.
	Settle(item);
	EXPECT_EQ(fNewIcons, icons);
}


TEST(BusLoopTest, RunsWorkInTheCallersThreadOnlyWhileItsOwnSleepsIdle)
{
	std::string error;
	std::unique_ptr<BusLoop> loop = BusLoop::Create(&error);
	ASSERT_NE(loop, nullptr) << error;
	std::thread::id caller = std::this_thread::get_id();
	std::thread::id ranIn;
	auto work = [&] { ranIn = std::this_thread::get_id(); };

	// Not started, nothing posted: the caller may.
	EXPECT_TRUE(loop->RunIfAsleep(work));
	EXPECT_EQ(ranIn, caller);

	// Work posted first runs first, in the loop's thread.
	viewtest::Signal posted;
	std::atomic<bool> late{ false };
	loop->Post([&] { posted.Raise(); });
	EXPECT_FALSE(loop->RunIfAsleep([&] { late = true; }));
	loop->Start();
	ASSERT_TRUE(posted.Wait());
	ASSERT_TRUE(test::WaitUntil([&] { return loop->RunIfAsleep(work); }));
	EXPECT_EQ(ranIn, caller);
	EXPECT_FALSE(late);

	// Busy (in a timer, nothing posted left): the caller may not.
	viewtest::Signal held;
	std::atomic<bool> release{ false };
	loop->Post([&] {
		loop->After(0, [&] {
			held.Raise();
			while (!release)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		});
	});
	ASSERT_TRUE(held.Wait());
	EXPECT_FALSE(loop->RunIfAsleep([&] { late = true; }));
	release = true;
	ASSERT_TRUE(test::WaitUntil([&] { return loop->RunIfAsleep(work); }));

	// Ended: nobody may.
	loop->Stop();
	EXPECT_FALSE(loop->RunIfAsleep([&] { late = true; }));
	EXPECT_FALSE(late);
}


TEST_F(StatusNotifierBus, AnItemNobodyListsIsPublishedAgainThenShownElsewhere)
{
	OpenCore();
	std::unique_ptr<NotifierSurface> surface = MakeItem(BMessenger());
	{
		FakeWatcher watcher(true);
		ASSERT_TRUE(fHostChanges.Wait(1));
		EXPECT_TRUE(fCore->HostAvailable());
		WaitForRegistration(watcher);
		EXPECT_TRUE(
			test::WaitUntil([&] { return surface->Placement() == "sni"; }));
	}
	ASSERT_TRUE(fHostChanges.Wait(2));
	EXPECT_EQ(surface->Placement(), "none");

	// A watcher that takes the item and lists nothing: told again under
	// a new name, and then no host is taken to be there.
	FakeWatcher lost(true, false);
	ASSERT_TRUE(fHostChanges.Wait(3));
	EXPECT_TRUE(fCore->HostAvailable());
	EXPECT_TRUE(test::WaitUntil([&] { return fHostChanges.Count() >= 4; },
		std::chrono::seconds(30)));
	EXPECT_FALSE(fCore->HostAvailable());
	std::vector<std::string> told = lost.Items();
	ASSERT_EQ(told.size(), 2u);
	EXPECT_NE(told[0], told[1]);
	EXPECT_EQ(StringProperty(told[0], "Title"), "(error)");
	EXPECT_EQ(StringProperty(told[1], "Title"), "Test Item");
	EXPECT_EQ(surface->Placement(), "none");

	// A host that registers again is believed again.
	lost.RegisterHost();
	ASSERT_TRUE(fHostChanges.Wait(5));
	EXPECT_TRUE(fCore->HostAvailable());
}


TEST_F(StatusNotifierBus, AnItemTheWatcherDropsIsPublishedAgain)
{
	FakeWatcher watcher(true);
	OpenCore();
	std::unique_ptr<NotifierSurface> surface = MakeItem(BMessenger());
	std::string first = WaitForRegistration(watcher);
	ASSERT_TRUE(test::WaitUntil([&] { return surface->Placement() == "sni"; }));

	// The watcher forgets the item while it is on the bus: it is no longer
	// shown, and after its time is told of it again under a new name.
	watcher.Drop(first);
	EXPECT_TRUE(
		test::WaitUntil([&] { return surface->Placement() == "none"; }));
	std::string second;
	EXPECT_TRUE(test::WaitUntil([&] {
		std::vector<std::string> items = watcher.Items();
		second = items.empty() ? "" : items.back();
		return !second.empty() && second != first;
	}));
	EXPECT_TRUE(test::WaitUntil([&] { return surface->Placement() == "sni"; }));
	EXPECT_EQ(StringProperty(first, "Title"), "(error)");
	EXPECT_EQ(StringProperty(second, "Title"), "Test Item");
	EXPECT_TRUE(fCore->HostAvailable());
}


TEST_F(StatusNotifierBus, ExportsTheMenuTheViewOpensAndChoosesFromIt)
{
	FakeWatcher watcher(true);
	OpenCore();
	viewtest::Catcher* catcher = new viewtest::Catcher();
	catcher->Run();
	BWindow* window = new BWindow(BRect(0, 0, 31, 31), "tray",
		B_BORDERED_WINDOW, 0);
	ItemView* view = new ItemView(catcher);
	window->AddChild(view);
	window->Show();
	std::unique_ptr<NotifierSurface> surface = MakeItem(BMessenger(window));
	std::string item = WaitForRegistration(watcher);

	// What a host asks first: the whole menu.
	sd_bus_error error = SD_BUS_ERROR_NULL;
	sd_bus_message* reply = nullptr;
	ASSERT_GE(sd_bus_call_method(fClient, item.c_str(), "/MenuBar",
				  "com.canonical.dbusmenu", "GetLayout", &error, &reply, "iias",
				  0, -1, 0),
		0)
		<< error.message;
	uint32_t revision = 0;
	int32_t root = -1;
	ASSERT_GE(sd_bus_message_read(reply, "u", &revision), 0);
	ASSERT_GE(sd_bus_message_enter_container(reply, 'r', "ia{sv}av"), 0);
	ASSERT_GE(sd_bus_message_read(reply, "i", &root), 0);
	EXPECT_EQ(root, 0);
	ASSERT_GE(sd_bus_message_skip(reply, "a{sv}"), 0);
	ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "v"), 0);
	std::vector<std::string> entries;
	while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
		int32_t id = 0;
		ASSERT_GE(sd_bus_message_enter_container(reply, 'r', "ia{sv}av"), 0);
		ASSERT_GE(sd_bus_message_read(reply, "i", &id), 0);
		std::string entry = std::to_string(id) + ":";
		ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "{sv}"), 0);
		while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
			const char* key = nullptr;
			ASSERT_GE(sd_bus_message_read(reply, "s", &key), 0);
			std::string name = key;
			if (name == "label" || name == "type") {
				const char* value = nullptr;
				ASSERT_GE(sd_bus_message_read(reply, "v", "s", &value), 0);
				entry += value;
			} else
				ASSERT_GE(sd_bus_message_skip(reply, "v"), 0);
			sd_bus_message_exit_container(reply);
		}
		sd_bus_message_exit_container(reply);
		sd_bus_message_skip(reply, "av");
		sd_bus_message_exit_container(reply);
		sd_bus_message_exit_container(reply);
		entries.push_back(entry);
	}
	sd_bus_message_unref(reply);
	reply = nullptr;
	EXPECT_EQ(entries,
		(std::vector<std::string>{ "1:Preferences", "2:separator", "3:About...",
			"4:Quit__now" }));

	// Asked again before showing it: nothing changed.
	int changed = -1;
	ASSERT_GE(sd_bus_call_method(fClient, item.c_str(), "/MenuBar",
				  "com.canonical.dbusmenu", "AboutToShow", &error, &reply, "i",
				  0),
		0);
	ASSERT_GE(sd_bus_message_read(reply, "b", &changed), 0);
	EXPECT_EQ(changed, 0);
	sd_bus_message_unref(reply);
	reply = nullptr;

	// A click on "About..." as the host reports it; the separator and
	// entries that do not exist choose nothing.
	for (int32_t id : { 2, 99, 3 }) {
		ASSERT_GE(sd_bus_call_method(fClient, item.c_str(), "/MenuBar",
					  "com.canonical.dbusmenu", "Event", &error, nullptr,
					  "isvu", id, "clicked", "s", "", 0),
			0);
	}
	ASSERT_TRUE(catcher->WaitFor(1));
	EXPECT_EQ(catcher->Messages()[0].what, (uint32)'abou');

	// A primary click, and the host's secondary activation (the third
	// button), reach the view as clicks; so did each request for the menu.
	for (const char* method : { "Activate", "SecondaryActivate" }) {
		ASSERT_GE(sd_bus_call_method(fClient, item.c_str(),
					  "/StatusNotifierItem", "org.kde.StatusNotifierItem",
					  method, &error, nullptr, "ii", 0, 0),
			0);
	}
	EXPECT_TRUE(test::WaitUntil([&] { return view->Clicks().size() >= 4; }));
	EXPECT_EQ(view->Clicks(),
		(std::vector<uint32>{ B_SECONDARY_MOUSE_BUTTON,
			B_SECONDARY_MOUSE_BUTTON, B_PRIMARY_MOUSE_BUTTON,
			B_TERTIARY_MOUSE_BUTTON }));
	EXPECT_EQ(catcher->Messages().size(), 1u);
	sd_bus_error_free(&error);

	surface.reset();
	if (window->Lock())
		window->Quit();
	if (catcher->Lock())
		catcher->Quit();
}


TEST_F(StatusNotifierBus, GivesTheViewsToolTipAndTellsOfItsChangesAlone)
{
	FakeWatcher watcher(true);
	OpenCore();
	TipWindow* window = new TipWindow();
	BView* view = new BView(BRect(0, 0, 8, 15), "item", B_FOLLOW_NONE, 0);
	// Beside the item's part of the window: not the item's tip.
	BView* other = new BView(BRect(20, 0, 28, 15), "other", B_FOLLOW_NONE, 0);
	ASSERT_TRUE(window->Lock());
	window->AddChild(view);
	window->AddChild(other);
	view->SetToolTip("Memory in use: 1.0 GiB");
	window->Unlock();
	window->Show();
	std::unique_ptr<NotifierSurface> surface = MakeItem(BMessenger(window),
		window->ToolTips());
	std::string item = WaitForRegistration(watcher);
	EXPECT_EQ(ToolTip(item), "Test Item|Memory in use: 1.0 GiB");

	std::atomic<int> newTips{ 0 };
	sd_bus_slot* match = nullptr;
	ASSERT_GE(sd_bus_match_signal(
				  fClient, &match, item.c_str(), "/StatusNotifierItem",
				  "org.kde.StatusNotifierItem", "NewToolTip",
				  [](sd_bus_message*, void* data, sd_bus_error*) {
					  (*static_cast<std::atomic<int>*>(data))++;
					  return 0;
				  },
				  &newTips),
		0);
	auto settle = [&](int count) {
		bool reached = test::WaitUntil([&] {
			while (sd_bus_process(fClient, nullptr) > 0)
				;
			sd_bus_wait(fClient, 10000);
			return newTips >= count;
		});
		// Once the property is read back, every signal sent before is in.
		std::string tip = ToolTip(item);
		while (sd_bus_process(fClient, nullptr) > 0)
			;
		EXPECT_TRUE(reached) << newTips << " NewToolTip, not " << count;
		return tip;
	};

	// The same text again, and another view's, say nothing; a new text
	// says so once.
	ASSERT_TRUE(window->Lock());
	view->SetToolTip("Memory in use: 1.0 GiB");
	other->SetToolTip("Another item");
	view->SetToolTip("Memory in use: 1.1 GiB");
	view->SetToolTip("Memory in use: 1.1 GiB");
	window->Unlock();
	EXPECT_EQ(settle(1), "Test Item|Memory in use: 1.1 GiB");
	EXPECT_EQ(newTips, 1);

	// Taken away, the text is empty, and the title stays.
	ASSERT_TRUE(window->Lock());
	view->SetToolTip(NULL);
	EXPECT_EQ(view->ToolTipText(), nullptr);
	window->Unlock();
	EXPECT_EQ(settle(2), "Test Item|");
	EXPECT_EQ(newTips, 2);
	sd_bus_slot_unref(match);

	surface.reset();
	if (window->Lock())
		window->Quit();
}
