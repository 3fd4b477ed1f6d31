// Menus and popup menus, driven headless: events are posted to the open
// popup as a display would send them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <Messenger.h>
#include <PopUpMenu.h>
#include <Window.h>

#include "LooperPost.h"
#include "MenuPrivate.h"
#include "ScreenPlacement.h"
#include "TestHooks.h"
#include "ViewTestSupport.h"
#include "Wait.h"

namespace {

// These tests post the events themselves; a display named by DISPLAY
// would add its own.
const int sHeadless = setenv("QM_DISPLAY", "headless", 1);


class CountedItem : public BMenuItem {
public:
	CountedItem(const char* label, uint32 what, int* gone) :
		BMenuItem(label, new BMessage(what)),
		fGone(gone)
	{
	}
	~CountedItem() override { (*fGone)++; }

private:
	int* fGone;
};


// Waits for the popup that Go opened; an invalid messenger if none came.
BMessenger
WaitForPopUp()
{
	BMessenger popup;
	test::WaitUntil([&] {
		popup = BPrivate::OpenPopUpMenuWindow();
		return popup.IsValid();
	});
	return popup;
}


// Waits until the popup has gone; false when it stays open.
bool
WaitUntilClosed(const BMessenger& popup)
{
	return test::WaitUntil([&] { return !popup.IsValid(); });
}


void
Post(const BMessenger& popup, uint32 what, BPoint where, int32 buttons)
{
	BMessage message(what);
	message.AddPoint("where", where);
	message.AddInt32("buttons", buttons);
	ASSERT_EQ(popup.SendMessage(&message), B_OK);
}


void
Click(const BMessenger& popup, BPoint where)
{
	Post(popup, B_MOUSE_DOWN, where, B_PRIMARY_MOUSE_BUTTON);
	Post(popup, B_MOUSE_UP, where, 0);
}


BPoint
CenterOf(BRect frame)
{
	return BPoint(std::floor((frame.left + frame.right) / 2),
		std::floor((frame.top + frame.bottom) / 2));
}


class PopUpTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fCatcher = new viewtest::Catcher();
		fCatcher->Run();
		fMenu = std::make_unique<BPopUpMenu>("menu", false, false);
		fMenu->AddItem(new BMenuItem("Preferences", new BMessage('pref')));
		fMenu->AddSeparatorItem();
		fMenu->AddItem(new BMenuItem("About...", new BMessage('abou')));
		fMenu->AddItem(new BMenuItem("Quit", new BMessage('quit')));
		ASSERT_EQ(fMenu->SetTargetForItems(fCatcher), B_OK);
	}

	void TearDown() override
	{
		BMessenger popup = BPrivate::OpenPopUpMenuWindow();
		if (popup.IsValid()) {
			popup.SendMessage(B_QUIT_REQUESTED);
			EXPECT_TRUE(WaitUntilClosed(popup));
		}
		fMenu.reset();
		if (fCatcher->Lock())
			fCatcher->Quit();
	}

	// Where item index lies in the popup window.
	BPoint ItemPoint(int32 index) { return CenterOf(fMenu->ItemFrame(index)); }

	viewtest::Catcher* fCatcher = nullptr;
	std::unique_ptr<BPopUpMenu> fMenu;
};

} // namespace


TEST(Menu, OwnsItsItemsInOrder)
{
	int gone = 0;
	auto menu = std::make_unique<BMenu>("menu");
	BMenuItem* a = new CountedItem("A", 'aaaa', &gone);
	BMenuItem* b = new CountedItem("B", 'bbbb', &gone);
	BMenuItem* c = new CountedItem("C", 'cccc', &gone);
	EXPECT_TRUE(menu->AddItem(a));
	EXPECT_TRUE(menu->AddItem(c));
	EXPECT_TRUE(menu->AddItem(b, 1));
	EXPECT_FALSE(menu->AddItem(a));
	BMenuItem far("far", NULL);
	EXPECT_FALSE(menu->AddItem(&far, 9));
	EXPECT_TRUE(menu->AddSeparatorItem());

	EXPECT_EQ(menu->IndexOf(b), 1);
	EXPECT_EQ(menu->ItemAt(2), c);
	EXPECT_EQ(menu->FindItem("C"), c);
	EXPECT_EQ(menu->FindItem('bbbb'), b);
	EXPECT_EQ(menu->FindItem("nothing"), nullptr);
	EXPECT_EQ(a->Menu(), menu.get());
	EXPECT_TRUE(menu->ItemAt(3)->IsSeparator());
	EXPECT_FALSE(menu->ItemAt(3)->IsEnabled());

	// RemoveItem hands the item back; the rest go with the menu.
	EXPECT_TRUE(menu->RemoveItem(b));
	EXPECT_EQ(b->Menu(), nullptr);
	EXPECT_EQ(menu->RemoveItem(0), a);
	menu.reset();
	EXPECT_EQ(gone, 1);
	delete a;
	delete b;
	EXPECT_EQ(gone, 3);
}


TEST(Menu, RadioModeKeepsOneMark)
{
	BMenu menu("menu");
	BMenuItem* a = new BMenuItem("A", NULL);
	BMenuItem* b = new BMenuItem("B", NULL);
	menu.AddItem(a);
	menu.AddItem(b);
	a->SetMarked(true);
	b->SetMarked(true);
	EXPECT_EQ(menu.FindMarked(), a);
	EXPECT_TRUE(a->IsMarked() && b->IsMarked());

	menu.SetRadioMode(true);
	EXPECT_FALSE(b->IsMarked());
	b->SetMarked(true);
	EXPECT_FALSE(a->IsMarked());
	EXPECT_EQ(menu.FindMarked(), b);

	menu.SetEnabled(false);
	EXPECT_FALSE(a->IsEnabled());
}


TEST(Menu, LayoutStacksItemsInAColumnSizedByTheFont)
{
	BMenu menu("menu");
	menu.AddItem(new BMenuItem("Short", NULL));
	menu.AddSeparatorItem();
	menu.AddItem(new BMenuItem("A much longer label", NULL));
	BRect first = menu.ItemFrame(0);
	BRect separator = menu.ItemFrame(1);
	BRect last = menu.ItemFrame(2);
	EXPECT_EQ(separator.top, first.bottom + 1);
	EXPECT_EQ(last.top, separator.bottom + 1);
	EXPECT_LT(separator.Height(), first.Height());
	EXPECT_EQ(first.Width(), last.Width());
	EXPECT_GE(first.Width(), be_plain_font->StringWidth("A much longer label"));
	EXPECT_FALSE(menu.ItemFrame(3).IsValid());

	float width, height;
	menu.GetPreferredSize(&width, &height);
	EXPECT_GT(width, last.right);
	EXPECT_GT(height, last.bottom);
}


TEST_F(PopUpTest, AClickOnAnItemDeliversItsMessage)
{
	EXPECT_EQ(fMenu->Go(BPoint(600, 10), true, false, true), nullptr);
	BMessenger popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());

	// The separator takes no click; the menu stays open.
	Click(popup, ItemPoint(1));
	Click(popup, ItemPoint(2));
	ASSERT_TRUE(fCatcher->WaitFor(1));
	ASSERT_TRUE(WaitUntilClosed(popup));
	std::vector<BMessage> messages = fCatcher->Messages();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].what, (uint32)'abou');
	EXPECT_EQ(messages[0].GetInt32("index", -1), 2);
}


TEST_F(PopUpTest, EscapeAndClicksOutsideCloseWithoutAChoice)
{
	fMenu->Go(BPoint(10, 10), true, false, true);
	BMessenger popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());
	BMessage escape(B_KEY_DOWN);
	escape.AddString("bytes", "\x1b");
	ASSERT_EQ(popup.SendMessage(&escape), B_OK);
	ASSERT_TRUE(WaitUntilClosed(popup));

	fMenu->Go(BPoint(10, 10), true, false, true);
	popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());
	Post(popup, B_MOUSE_DOWN, BPoint(-30, 500), B_PRIMARY_MOUSE_BUTTON);
	ASSERT_TRUE(WaitUntilClosed(popup));

	EXPECT_TRUE(fCatcher->Messages().empty());
}


TEST_F(PopUpTest, ReleaseOfTheOpeningClickDoesNotChoose)
{
	fMenu->Go(BPoint(10, 10), true, false, true);
	BMessenger popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());

	// The button that opened the menu comes up over the first item, and a
	// second click on the same spot follows.
	Post(popup, B_MOUSE_MOVED, BPoint(2, 2), B_SECONDARY_MOUSE_BUTTON);
	Post(popup, B_MOUSE_UP, BPoint(2, 2), 0);
	Click(popup, BPoint(3, 4));
	// Still open, and nothing lights up under a pointer that has not moved:
	// Return chooses nothing, and the keyboard starts at the first item.
	BMessage enter(B_KEY_DOWN);
	enter.AddString("bytes", "\n");
	ASSERT_EQ(popup.SendMessage(&enter), B_OK);
	BMessage down(B_KEY_DOWN);
	down.AddString("bytes", "\x1f");
	ASSERT_EQ(popup.SendMessage(&down), B_OK);
	ASSERT_EQ(popup.SendMessage(&down), B_OK);
	ASSERT_EQ(popup.SendMessage(&enter), B_OK);

	ASSERT_TRUE(fCatcher->WaitFor(1));
	EXPECT_EQ(fCatcher->Messages()[0].what, (uint32)'abou');
	EXPECT_EQ(fCatcher->Messages().size(), 1u);
}


TEST_F(PopUpTest, ChoosesOnceThePointerHasLeftTheOpeningSpot)
{
	fMenu->Go(BPoint(10, 10), true, false, true);
	BMessenger popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());
	Post(popup, B_MOUSE_MOVED, BPoint(2, 2), 0);
	// Away and back: the spot is an ordinary part of the menu again.
	Post(popup, B_MOUSE_MOVED, ItemPoint(2), 0);
	Post(popup, B_MOUSE_MOVED, BPoint(4, 4), 0);
	Click(popup, BPoint(4, 4));
	ASSERT_TRUE(fCatcher->WaitFor(1));
	EXPECT_EQ(fCatcher->Messages()[0].what, (uint32)'pref');
}


// A 100 by 50 menu (BRect widths) on a 1920 by 1080 screen.
TEST(PopUpPlacement, OpensWhereItFitsWithoutCoveringThePoint)
{
	const BRect screen(0, 0, 1919, 1079);
	struct Case {
		const char* what;
		BPoint where;
		BPoint leftTop;
		bool moved;
	} cases[] = {
		{ "room below and right", BPoint(600, 10), BPoint(600, 10), false },
		{ "just fits", BPoint(1819, 1029), BPoint(1819, 1029), false },
		{ "bottom edge: above", BPoint(600, 1060), BPoint(600, 1010), true },
		{ "right edge: beside, to the left", BPoint(1900, 10), BPoint(1800, 10),
			true },
		{ "bottom right corner: above and left", BPoint(1915, 1075),
			BPoint(1815, 1025), true },
	};
	for (const Case& each : cases) {
		BRect frame = BPrivate::PlaceMenu(BRect(0, 0, 100, 50), each.where,
			{ screen }, screen);
		EXPECT_EQ(frame.LeftTop(), each.leftTop) << each.what;
		EXPECT_EQ(frame.Width(), 100) << each.what;
		EXPECT_EQ(frame.Height(), 50) << each.what;
		EXPECT_TRUE(screen.Contains(frame)) << each.what;
		// A menu that had to move leaves the pointer (at the point, or two
		// pixels past it as the meter's menu has it) outside.
		if (each.moved) {
			EXPECT_FALSE(frame.Contains(each.where + BPoint(2, 2)))
				<< each.what;
			EXPECT_FALSE(frame.InsetByCopy(1, 1).Contains(each.where))
				<< each.what;
		}
	}
}


TEST_F(PopUpTest, DraggingOntoAnItemAndReleasingChoosesIt)
{
	fMenu->Go(BPoint(10, 10), true, false, true);
	BMessenger popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());
	Post(popup, B_MOUSE_MOVED, BPoint(2, 2), B_SECONDARY_MOUSE_BUTTON);
	Post(popup, B_MOUSE_MOVED, ItemPoint(3), B_SECONDARY_MOUSE_BUTTON);
	Post(popup, B_MOUSE_UP, ItemPoint(3), 0);
	ASSERT_TRUE(fCatcher->WaitFor(1));
	EXPECT_EQ(fCatcher->Messages()[0].what, (uint32)'quit');
}


TEST_F(PopUpTest, AnAsyncMenuOutlivesItsOwner)
{
	fMenu->Go(BPoint(10, 10), true, false, true);
	BMessenger popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());
	BPoint quit = ItemPoint(3);
	fMenu.reset();

	Click(popup, quit);
	ASSERT_TRUE(fCatcher->WaitFor(1));
	EXPECT_EQ(fCatcher->Messages()[0].what, (uint32)'quit');
}


TEST_F(PopUpTest, SyncGoReturnsTheChosenItem)
{
	BMenuItem* chosen = nullptr;
	BPoint about = ItemPoint(2);
	std::thread opener([&] { chosen = fMenu->Go(BPoint(10, 10)); });
	BMessenger popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());
	Click(popup, about);
	opener.join();
	EXPECT_EQ(chosen, fMenu->ItemAt(2));
	// Without delivery nothing is sent.
	EXPECT_TRUE(fCatcher->Messages().empty());

	std::thread again([&] { chosen = fMenu->Go(BPoint(10, 10), true); });
	popup = WaitForPopUp();
	ASSERT_TRUE(popup.IsValid());
	Post(popup, B_MOUSE_DOWN, BPoint(900, 900), B_PRIMARY_MOUSE_BUTTON);
	again.join();
	EXPECT_EQ(chosen, nullptr);
	EXPECT_TRUE(fCatcher->Messages().empty());
}


TEST_F(PopUpTest, TheMenuOpensOnTheScreenAtThePoint)
{
	fMenu->Go(BPoint(600, 10), false, false, true);
	BMessenger popup = WaitForPopUp();
	BLooper* looper = nullptr;
	ASSERT_TRUE(popup.LockTarget());
	popup.Target(&looper);
	BWindow* window = dynamic_cast<BWindow*>(looper);
	ASSERT_NE(window, nullptr);
	float width, height;
	fMenu->GetPreferredSize(&width, &height);
	EXPECT_EQ(window->Frame(), BRect(600, 10, 600 + width, 10 + height));
	window->Unlock();

	// Near the screen's corner it opens above and left of the point.
	fMenu->Go(BPoint(1915, 1075), false, false, true);
	ASSERT_TRUE(WaitUntilClosed(popup));
	popup = WaitForPopUp();
	ASSERT_TRUE(popup.LockTarget());
	popup.Target(&looper);
	window = dynamic_cast<BWindow*>(looper);
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(window->Frame().RightBottom(), BPoint(1915, 1075));
	window->Unlock();
}


namespace {

// Opens its menu on a secondary click, as tray items do.
class MenuView : public BView {
public:
	MenuView(BPopUpMenu* menu) :
		BView(BRect(0, 0, 15, 15), "item", B_FOLLOW_NONE, 0),
		fMenu(menu)
	{
	}

	void MouseDown(BPoint where) override
	{
		BPoint point;
		uint32 buttons = 0;
		GetMouse(&point, &buttons, true);
		if ((buttons & B_SECONDARY_MOUSE_BUTTON) != 0)
			fMenu->Go(ConvertToScreen(where), true, false, true);
	}

private:
	BPopUpMenu* fMenu;
};

} // namespace


TEST_F(PopUpTest, AMenuRequestTakesTheMenuAClickOpensInsteadOfShowingIt)
{
	BWindow* window = new BWindow(BRect(0, 0, 31, 31), "tray",
		B_BORDERED_WINDOW, 0);
	window->AddChild(new MenuView(fMenu.get()));
	window->Show();

	struct Case {
		int32 buttons;
		bool opens;
	};
	for (const Case& test : { Case{ B_SECONDARY_MOUSE_BUTTON, true },
			 Case{ B_PRIMARY_MOUSE_BUTTON, false } }) {
		SCOPED_TRACE(test.buttons);
		std::mutex lock;
		std::unique_ptr<BPrivate::MenuSnapshot> captured;
		viewtest::Signal answered;
		BMessenger target(window);
		auto down = std::make_shared<BMessage>(B_MOUSE_DOWN);
		down->AddPoint("where", BPoint(4, 4));
		down->AddInt32("buttons", test.buttons);
		// Posted to the window, as a host's click is: dispatched there in
		// turn, with what it opens captured.
		ASSERT_EQ(BPrivate::LooperPost::Post(target,
					  [&, target, down] {
						  std::unique_ptr<BPrivate::MenuSnapshot> menu
							  = BPrivate::DispatchCapturingMenu(target,
								  down.get());
						  std::lock_guard<std::mutex> guard(lock);
						  captured = std::move(menu);
						  answered.Raise();
					  }),
			B_OK);
		ASSERT_TRUE(answered.Wait());
		// Nothing shown.
		EXPECT_FALSE(BPrivate::OpenPopUpMenuWindow().IsValid());

		std::lock_guard<std::mutex> guard(lock);
		ASSERT_EQ(captured != nullptr, test.opens);
		if (!test.opens)
			continue;
		ASSERT_EQ(captured->items.size(), 4u);
		EXPECT_EQ(captured->items[0].label, "Preferences");
		EXPECT_TRUE(captured->items[1].separator);
		EXPECT_EQ(captured->items[3].label, "Quit");

		// A choice made elsewhere reaches the item's target as from the
		// open menu; a separator is no choice.
		EXPECT_NE(BPrivate::DeliverMenuChoice(*captured, 1, 1000000), B_OK);
		ASSERT_EQ(BPrivate::DeliverMenuChoice(*captured, 2, 1000000), B_OK);
		ASSERT_TRUE(fCatcher->WaitFor(1));
		BMessage chosen = fCatcher->Messages()[0];
		EXPECT_EQ(chosen.what, (uint32)'abou');
		int32 index = -1;
		EXPECT_EQ(chosen.FindInt32("index", &index), B_OK);
		EXPECT_EQ(index, 2);
	}

	// A window that has gone takes no click to dispatch.
	BMessenger gone(window);
	if (window->Lock())
		window->Quit();
	ASSERT_TRUE(test::WaitUntil([&] { return !gone.IsValid(); }));
	EXPECT_EQ(BPrivate::LooperPost::Post(gone, [] {}), B_BAD_PORT_ID);
}
