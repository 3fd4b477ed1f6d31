// Helpers for the tests of the meter in a window: a log of the messages
// that reach it, and a meter that writes to that log.
#ifndef METER_TEST_SUPPORT_H
#define METER_TEST_SUPPORT_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <Message.h>

#include "MessageLog.h"
#include "QMView.h"
#include "Wait.h"

namespace metertest {

using test::MessageLog;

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
