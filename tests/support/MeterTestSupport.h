// Helpers for the tests of the meter in a window: a log of the messages
// that reach it, and a meter that writes to that log.
#ifndef METER_TEST_SUPPORT_H
#define METER_TEST_SUPPORT_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <Message.h>

#include "QMView.h"
#include "Wait.h"

namespace metertest {

// The messages that arrived, in order; waits have a watchdog.
class MessageLog {
public:
	void Add(const BMessage& message)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fMessages.push_back(message);
		fChanged.notify_all();
	}

	// Waits for the count-th message with code what (1 for the first).
	bool WaitFor(uint32 what, size_t count = 1)
	{
		std::unique_lock<std::mutex> lock(fLock);
		return fChanged.wait_for(lock, test::kWatchdog,
			[&] { return CountLocked(what) >= count; });
	}

	size_t Count(uint32 what)
	{
		std::lock_guard<std::mutex> lock(fLock);
		return CountLocked(what);
	}

	BMessage Last(uint32 what)
	{
		std::lock_guard<std::mutex> lock(fLock);
		for (auto it = fMessages.rbegin(); it != fMessages.rend(); it++) {
			if (it->what == what)
				return *it;
		}
		return BMessage();
	}

	std::vector<uint32> Codes()
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::vector<uint32> codes;
		for (const BMessage& message : fMessages)
			codes.push_back(message.what);
		return codes;
	}

	void Clear()
	{
		std::lock_guard<std::mutex> lock(fLock);
		fMessages.clear();
	}

private:
	size_t CountLocked(uint32 what) const
	{
		size_t count = 0;
		for (const BMessage& message : fMessages)
			count += message.what == what;
		return count;
	}

	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<BMessage> fMessages;
};

// A meter that logs every message its window hands it but its ticks.
class LoggedMeter : public QMView {
public:
	LoggedMeter(MessageLog* log) :
		QMView(BRect(0, 0, 8, 15), "Quillmoss Dud2002"),
		fLog(log)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != MSG_SAMPLE)
			fLog->Add(*message);
		QMView::MessageReceived(message);
	}

private:
	MessageLog* fLog;
};

} // namespace metertest

#endif // METER_TEST_SUPPORT_H
