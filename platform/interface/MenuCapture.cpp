// Capturing the menus a thread opens, and the requests that ask a window
// for the menu one of its views opens on a click.
#include <map>
#include <mutex>

#include <Message.h>
#include <OS.h>

#include "MenuPrivate.h"

namespace BPrivate {

namespace {

thread_local MenuCapture* sCapture = nullptr;

std::mutex sRequestsLock;
std::map<int64, MenuRequestAnswer> sRequests;
int64 sNextRequest = 1;

} // namespace


const char* const kMenuRequestField = "_menu_request";


MenuCapture::MenuCapture() :
	fOuter(sCapture)
{
	sCapture = this;
}


MenuCapture::~MenuCapture()
{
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


int64
RegisterMenuRequest(MenuRequestAnswer answer)
{
	std::lock_guard<std::mutex> lock(sRequestsLock);
	int64 token = sNextRequest++;
	sRequests.emplace(token, std::move(answer));
	return token;
}


void
CancelMenuRequest(int64 token)
{
	std::lock_guard<std::mutex> lock(sRequestsLock);
	sRequests.erase(token);
}


void
AnswerMenuRequest(int64 token, std::unique_ptr<MenuSnapshot> menu)
{
	MenuRequestAnswer answer;
	{
		std::lock_guard<std::mutex> lock(sRequestsLock);
		auto found = sRequests.find(token);
		if (found == sRequests.end())
			return;
		answer = std::move(found->second);
		sRequests.erase(found);
	}
	// Outside the lock: the answer may register the next request.
	answer(std::move(menu));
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
	BMessage copy(*item.message);
	if (!copy.HasInt32("index"))
		copy.AddInt32("index", index);
	if (!copy.HasData("when", B_INT64_TYPE))
		copy.AddInt64("when", system_time());
	return item.target.SendMessage(&copy, nullptr, timeout);
}

} // namespace BPrivate
