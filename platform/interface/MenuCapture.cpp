// Capturing the menus a thread opens, and the clicks dispatched to a
// window for the menu one of its views opens.
#include <Message.h>
#include <OS.h>

#include "LooperPost.h"
#include "MenuPrivate.h"

namespace BPrivate {

namespace {

// One slot per thread, so a capture in one thread never takes a menu opened in another.
thread_local MenuCapture* sCapture = nullptr;

} // namespace


MenuCapture::MenuCapture() :
	fOuter(sCapture)
{
	sCapture = this;
}


MenuCapture::~MenuCapture()
{
	// Captures nest: the outer one takes over again, which is right only if they end in reverse
	// order.
	sCapture = fOuter;
}


MenuCapture*
MenuCapture::Current()
{
	return sCapture;
}


void
MenuCapture::Record(std::unique_ptr<MenuSnapshot> menu)
{
	fMenu = std::move(menu);
}


std::unique_ptr<MenuSnapshot>
MenuCapture::Take()
{
	return std::move(fMenu);
}


std::unique_ptr<MenuSnapshot>
DispatchCapturingMenu(const BMessenger& window, BMessage* down)
{
	// Must exist before the dispatch, since a menu looks for the current capture as it opens.
	MenuCapture capture;
	// Null stands for a failed dispatch as well as for clicks that opened no menu.
	if (!LooperPost::Dispatch(window, down))
		return nullptr;
	return capture.Take();
}


status_t
DeliverMenuChoice(const MenuSnapshot& menu, int32 index, bigtime_t timeout)
{
	if (index < 0 || index >= (int32)menu.items.size())
		return B_BAD_INDEX;
	const MenuItemSnapshot& item = menu.items[index];
	if (item.separator || !item.enabled)
		return B_NOT_ALLOWED;
	if (!item.message)
		return B_OK;
	// The fields go into a copy, so the snapshot can be delivered again with a fresh time.
	BMessage copy(*item.message);
	if (!copy.HasInt32("index"))
		copy.AddInt32("index", index);
	if (!copy.HasData("when", B_INT64_TYPE))
		copy.AddInt64("when", system_time());
	return item.target.SendMessage(&copy, nullptr, timeout);
}

} // namespace BPrivate
