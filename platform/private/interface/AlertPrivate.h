// What the tests of BAlert reach behind its public face: a switch that
// opens alert windows on the headless display too, so that a test can
// drive them with the messages a display would send, and the names of the
// views an alert window holds.
#ifndef _PRIVATE_ALERT_PRIVATE_H
#define _PRIVATE_ALERT_PRIVATE_H

#include <string>

#include <SupportDefs.h>

namespace BPrivate {

// Read by each alert's Go; any thread may set it.
void SetAlertWindowForced(bool forced);

// The view that holds the text, as wide as its longest line and as high as
// its lines, and the buttons, by index.
inline const char* const kAlertTextViewName = "_alert_text_";

inline std::string
AlertButtonViewName(int32 index)
{
	return "_alert_button_" + std::to_string(index);
}

} // namespace BPrivate

#endif // _PRIVATE_ALERT_PRIVATE_H
