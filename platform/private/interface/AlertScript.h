// Scripted answers to alerts, for tests and scripts: BALERT_CHOICES holds
// button indices separated by commas, taken one per alert in the order
// the alerts are shown. A new script, or one set again after none, starts
// from its first entry. Any thread may ask.
#ifndef _PRIVATE_ALERT_SCRIPT_H
#define _PRIVATE_ALERT_SCRIPT_H

#include <SupportDefs.h>

namespace BPrivate {

// The next scripted index for an alert of that many buttons; false when
// there is no script, it is used up, or the entry names no such button
// (the entry counts as used all the same).
bool ScriptedAlertChoice(int32 buttons, int32* index);

} // namespace BPrivate

#endif // _PRIVATE_ALERT_SCRIPT_H
