// Helpers for the tests of views, windows, bitmaps and menus: reading
// pixels, waiting with a watchdog, catching messages, and running code in
// a window's thread.
#ifndef VIEW_TEST_SUPPORT_H
#define VIEW_TEST_SUPPORT_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <Bitmap.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Window.h>

#include "Wait.h"

namespace viewtest {

using test::kWatchdog;

struct Pixel {
	int r, g, b, a;
	bool operator==(const Pixel&) const = default;
};

inline std::ostream&
operator<<(std::ostream& out, const Pixel& p)
{
	return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a
			   << ")";
}

// The pixel at (x, y) of a 32-bit bitmap, whose bytes are blue, green,
// red, alpha.
inline Pixel
PixelAt(const BBitmap& bitmap, int x, int y)
{
	const uint8* p = (const uint8*)bitmap.Bits() + y * bitmap.BytesPerRow()
		+ x * 4;
	return Pixel{ p[2], p[1], p[0], p[3] };
}

inline Pixel
PixelOf(rgb_color c)
{
	return Pixel{ c.red, c.green, c.blue, c.alpha };
}

// Fills a whole 32-bit bitmap with one colour.
inline void
FillBitmap(BBitmap* bitmap, rgb_color c)
{
	uint8* bits = (uint8*)bitmap->Bits();
	for (int32 i = 0; i + 3 < bitmap->BitsLength(); i += 4) {
		bits[i] = c.blue;
		bits[i + 1] = c.green;
		bits[i + 2] = c.red;
		bits[i + 3] = c.alpha;
	}
}

// A flag one thread raises and another waits for.
class Signal {
public:
	void Raise()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fCount++;
		fChanged.notify_all();
	}

	// True once raised at least count times; false when the watchdog ran
	// out first.
	bool Wait(int count = 1)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(guard, kWatchdog,
			[&] { return fCount >= count; });
	}

	int Count()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fCount;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	int fCount = 0;
};

// A looper that keeps a copy of every message it receives.
class Catcher : public BLooper {
public:
	Catcher() :
		BLooper("catcher")
	{
	}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.push_back(*message);
		fChanged.notify_all();
	}

	// True once count messages have come; false when the watchdog ran out.
	bool WaitFor(size_t count)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(guard, kWatchdog,
			[&] { return fMessages.size() >= count; });
	}

	std::vector<BMessage> Messages()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fMessages;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<BMessage> fMessages;
};

// Runs code in the thread of a running looper, with it locked, and waits
// until it has run. False when it did not run within the watchdog.
class ThreadRunner : public BHandler {
public:
	ThreadRunner() :
		BHandler("runner")
	{
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != 'run!') {
			BHandler::MessageReceived(message);
			return;
		}
		fWork();
		fDone.Raise();
	}

	bool Run(BLooper* looper, std::function<void()> work)
	{
		if (Looper() == nullptr) {
			if (!looper->Lock())
				return false;
			looper->AddHandler(this);
			looper->Unlock();
		}
		fWork = std::move(work);
		int before = fDone.Count();
		if (looper->PostMessage('run!', this) != B_OK)
			return false;
		return fDone.Wait(before + 1);
	}

private:
	std::function<void()> fWork;
	Signal fDone;
};

} // namespace viewtest

#endif // VIEW_TEST_SUPPORT_H
