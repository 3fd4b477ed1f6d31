// The meter's windows as a person sees them, with the real plain font:
// every view of the preferences window and of the About alert lies inside
// its parent, every string they draw is whole (inside its view and hidden
// by no view drawn over it), the box's frame shows on all four sides, Tab
// walks the preferences window, and About alerts do not hide one another.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <Box.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include "AlertPrivate.h"
#include "MeterTestSupport.h"
#include "QMView.h"
#include "TestHooks.h"
#include "TokenSpace.h"
#include "ViewTestSupport.h"

namespace {

using metertest::LoggedMeter;
using metertest::MessageLog;
using viewtest::Pixel;
using viewtest::PixelAt;
using viewtest::PixelOf;

const char* kPreferencesTitle = "Quillmoss Rovoreve 2002 Preferences";
const char* kAboutTitle = "Quillmoss Dud2002";

const int sHeadless = [] {
	unsetenv("DISPLAY");
	return setenv("QM_DISPLAY", "headless", 1);
}();


// The view's bounds in window coordinates, cut by its parents' and the
// window's: where it can show.
BRect
VisibleInWindow(const BView* view)
{
	BRect visible = view->Bounds();
	BPoint offset(0, 0);
	for (const BView* v = view; v != nullptr; v = v->Parent()) {
		offset += v->Frame().LeftTop();
		BRect outer = v->Parent() != nullptr ? v->Parent()->Bounds()
											 : v->Window()->Bounds();
		visible = visible & outer.OffsetByCopy(-offset.x, -offset.y);
	}
	return visible.OffsetByCopy(offset.x, offset.y);
}


// Every view of the window, parents before children, in drawing order.
void
Collect(BView* view, std::vector<BView*>* views)
{
	views->push_back(view);
	for (int32 i = 0; i < view->CountChildren(); i++)
		Collect(view->ChildAt(i), views);
}


bool
IsAncestor(const BView* ancestor, const BView* view)
{
	for (const BView* v = view->Parent(); v != nullptr; v = v->Parent()) {
		if (v == ancestor)
			return true;
	}
	return false;
}


std::string
NameOf(const BView* view)
{
	return view->Name() != nullptr ? view->Name() : "(unnamed)";
}


// Draws the whole window again and checks the tree and every string drawn.
// Views that reach past the window on purpose are named in overhanging;
// the views named in mustDraw are expected to draw text. With the window
// locked.
void
ExpectWhole(BWindow* window, const std::set<std::string>& overhanging,
	const std::set<std::string>& mustDraw)
{
	std::vector<BView*> views;
	for (int32 i = 0; i < window->CountChildren(); i++)
		Collect(window->ChildAt(i), &views);

	for (BView* view : views) {
		BRect outer = view->Parent() != nullptr ? view->Parent()->Bounds()
												: window->Bounds();
		if (overhanging.count(NameOf(view)) == 0) {
			EXPECT_TRUE(outer.Contains(view->Frame()))
				<< NameOf(view) << " crosses its parent's edge";
		}
	}

	struct Ink {
		const BView* view;
		BRect rect;
	};
	std::mutex lock;
	std::vector<Ink> inks;
	BPrivate::SetTextInkObserver([&](const BView* view, BRect ink) {
		if (view->Window() != window)
			return;
		std::lock_guard<std::mutex> guard(lock);
		inks.push_back({ view, ink });
	});
	for (int32 i = 0; i < window->CountChildren(); i++)
		window->ChildAt(i)->Invalidate();
	window->UpdateIfNeeded();
	BPrivate::SetTextInkObserver({});

	std::set<std::string> drew;
	for (const Ink& ink : inks) {
		drew.insert(NameOf(ink.view));
		EXPECT_TRUE(VisibleInWindow(ink.view).Contains(ink.rect))
			<< NameOf(ink.view) << "'s text is cut by its bounds";
		// Views drawn after it, other than its own children, lie on top.
		auto self = std::find(views.begin(), views.end(), ink.view);
		ASSERT_NE(self, views.end());
		for (auto later = self + 1; later != views.end(); later++) {
			if (IsAncestor(ink.view, *later))
				continue;
			EXPECT_FALSE(VisibleInWindow(*later).Intersects(ink.rect))
				<< NameOf(ink.view) << "'s text lies under " << NameOf(*later);
		}
	}
	for (const std::string& name : mustDraw)
		EXPECT_EQ(drew.count(name), 1u) << name << " drew no text";
}


// The windows of that title that exist now, each looked at locked.
std::vector<BWindow*>
WindowsTitled(const char* title)
{
	using BPrivate::TokenSpace;
	std::vector<BWindow*> found;
	for (const auto& info : TokenSpace::Default().Loopers()) {
		if (info.kind != TokenSpace::WindowKind::Window
			|| TokenSpace::Default().LockLooper(info.looper, 1000000) != B_OK)
			continue;
		BWindow* window = static_cast<BWindow*>(info.looper);
		if (window->Title() == std::string(title))
			found.push_back(window);
		window->Unlock();
	}
	return found;
}


class MeterWindows : public ::testing::Test {
protected:
	void SetUp() override
	{
		BPrivate::SetAlertWindowForced(true);
		fHost = new BWindow(BRect(0, 0, 8, 15), "tray", B_BORDERED_WINDOW, 0);
		fMeter = new LoggedMeter(&fLog);
		fHost->Lock();
		fHost->AddChild(fMeter);
		fHost->Unlock();
		fHost->Show();
	}

	void TearDown() override
	{
		for (const char* title : { kPreferencesTitle, kAboutTitle }) {
			for (BWindow* window : WindowsTitled(title))
				BMessenger(window).SendMessage(B_QUIT_REQUESTED);
		}
		for (int i = 0; i < 250; i++) {
			if (WindowsTitled(kPreferencesTitle).empty()
				&& WindowsTitled(kAboutTitle).empty())
				break;
			snooze(20000);
		}
		BPrivate::SetAlertWindowForced(false);
		fHost->Lock();
		fHost->Quit();
	}

	void SendToMeter(uint32 what)
	{
		BMessage message(what);
		ASSERT_EQ(BMessenger(fMeter).SendMessage(&message), B_OK);
	}

	BWindow* OpenPreferences()
	{
		SendToMeter(MSG_PREFERENCES);
		EXPECT_TRUE(fLog.WaitFor(MSG_COLOR_CHANGED));
		std::vector<BWindow*> windows = WindowsTitled(kPreferencesTitle);
		return windows.empty() ? nullptr : windows.front();
	}

	// Waits until count About alerts are open and laid out.
	std::vector<BWindow*> WaitForAbout(size_t count)
	{
		std::vector<BWindow*> windows;
		for (int i = 0; i < 250; i++) {
			windows = WindowsTitled(kAboutTitle);
			size_t ready = 0;
			for (BWindow* window : windows) {
				if (!window->Lock())
					continue;
				ready += window->FindView(BPrivate::kAlertTextViewName)
						!= nullptr
					? 1
					: 0;
				window->Unlock();
			}
			if (ready >= count)
				break;
			snooze(20000);
		}
		return windows;
	}

	// Sends a key to the window and waits until it has been handled.
	void Key(BWindow* window, const char* bytes, int32 modifiers = 0)
	{
		BMessage key(B_KEY_DOWN);
		key.AddString("bytes", bytes);
		key.AddInt32("modifiers", modifiers);
		ASSERT_EQ(BMessenger(window).SendMessage(&key), B_OK);
		ASSERT_TRUE(fRunner.Run(window, [] {}));
	}

	MessageLog fLog;
	BWindow* fHost;
	LoggedMeter* fMeter;
	viewtest::ThreadRunner fRunner;
};

} // namespace


TEST_F(MeterWindows, PreferencesFitWithEveryLabelWhole)
{
	BWindow* window = OpenPreferences();
	ASSERT_NE(window, nullptr);
	ASSERT_TRUE(window->Lock());
	// The box reaches a pixel past the window on the right and at the
	// bottom, as laid out; everything in it stays inside it.
	BView* box = window->FindView("BBox");
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(box->Frame(), BRect(0, 0, 291, 131));
	ExpectWhole(window, { "BBox" },
		{ "BBox", "ActiveColor", "IdleColor", "FrameColor", "Width", "_input_",
			"ResetButton" });

	// Its etched frame shows whole on all four sides, shadow outside shine,
	// even where the window ends.
	const BBitmap& bits = *window->Backing();
	const Pixel shadow = PixelOf(
		tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_2_TINT));
	const Pixel shine = PixelOf(
		tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_LIGHTEN_MAX_TINT));
	BRect bounds = window->Bounds();
	EXPECT_EQ(PixelAt(bits, 0, 70), shadow);
	EXPECT_EQ(PixelAt(bits, 1, 70), shine);
	EXPECT_EQ(PixelAt(bits, bounds.right - 1, 70), shadow);
	EXPECT_EQ(PixelAt(bits, bounds.right, 70), shine);
	EXPECT_EQ(PixelAt(bits, 150, bounds.bottom - 1), shadow);
	EXPECT_EQ(PixelAt(bits, 150, bounds.bottom), shine);
	window->Unlock();
}


TEST_F(MeterWindows, TabWalksThePreferencesInTheOrderTheyWereAdded)
{
	BWindow* window = OpenPreferences();
	ASSERT_NE(window, nullptr);
	const std::vector<std::string> order = { "ColorControl", "ActiveColor",
		"IdleColor", "FrameColor", "_input_", "ResetButton", "ColorControl" };
	auto focus = [&] {
		std::string name;
		EXPECT_TRUE(window->Lock());
		BView* view = window->CurrentFocus();
		name = view != nullptr ? NameOf(view) : "";
		window->Unlock();
		return name;
	};
	for (const std::string& expected : order) {
		Key(window, "\t");
		EXPECT_EQ(focus(), expected);
	}
	for (size_t i = order.size() - 1; i-- > 0;) {
		Key(window, "\t", B_SHIFT_KEY);
		EXPECT_EQ(focus(), order[i]);
	}
	// Whatever has the focus, the labels stay whole.
	ASSERT_TRUE(window->Lock());
	ExpectWhole(window, { "BBox" }, {});
	window->Unlock();
}


TEST_F(MeterWindows, AboutAlertsShowEveryLineWholeAndDoNotHideOneAnother)
{
	for (int i = 0; i < 3; i++)
		SendToMeter(MSG_ABOUT);
	std::vector<BWindow*> alerts = WaitForAbout(3);
	ASSERT_EQ(alerts.size(), 3u);

	std::set<std::pair<float, float>> corners;
	for (BWindow* alert : alerts) {
		ASSERT_TRUE(alert->Lock());
		corners.insert({ alert->Frame().left, alert->Frame().top });
		ExpectWhole(alert, {},
			{ BPrivate::kAlertTextViewName, BPrivate::AlertButtonViewName(0) });
		alert->Unlock();
	}
	// Each opened a little down and right of the ones before it.
	ASSERT_EQ(corners.size(), 3u);
	auto first = corners.begin();
	for (auto next = std::next(first); next != corners.end(); next++) {
		EXPECT_GT(next->first, first->first);
		EXPECT_GT(next->second, first->second);
		first = next;
	}
}
