// The clocks a looper's queue schedules by (see LooperClock.h).
#include "LooperClock.h"

#include <algorithm>

#include "LooperQueue.h"
#include "TokenSpace.h"

namespace BPrivate {

namespace {

class SystemClock : public LooperClock {
public:
	bigtime_t Now() const override { return system_time(); }

	void Wait(Doorbell& bell, uint32_t ticket, bigtime_t until) override
	{
		bell.Wait(ticket, until);
	}
};

} // namespace


std::shared_ptr<LooperClock>
LooperClock::System()
{
	static const std::shared_ptr<LooperClock> clock
		= std::make_shared<SystemClock>();
	return clock;
}


bigtime_t
ManualClock::Now() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fNow;
}


void
ManualClock::Wait(Doorbell& bell, uint32_t ticket, bigtime_t until)
{
	{
		std::lock_guard<std::mutex> guard(fMutex);
		if (fNow >= until)
			return;
		// Listed before the wait: an Advance from here on rings the bell
		// after the ticket was armed, so the wait below returns at once.
		fWaiting.push_back(&bell);
	}
	bell.Wait(ticket, B_INFINITE_TIMEOUT);
	std::lock_guard<std::mutex> guard(fMutex);
	fWaiting.erase(std::find(fWaiting.begin(), fWaiting.end(), &bell));
}


void
ManualClock::Advance(bigtime_t by)
{
	std::lock_guard<std::mutex> guard(fMutex);
	fNow += by;
	for (Doorbell* bell : fWaiting)
		bell->Ring();
}


status_t
SetLooperClock(const BLooper* looper, std::shared_ptr<LooperClock> clock)
{
	std::shared_ptr<LooperQueue> queue;
	status_t status = TokenSpace::Default().QueueOf(looper, &queue);
	if (status != B_OK)
		return status;
	queue->SetClock(std::move(clock));
	return B_OK;
}


} // namespace BPrivate
