// What tests reach into the platform through, in one place: ways to watch
// or steer it that the public API does not give. None of them changes what
// the platform does while nobody uses it.
#ifndef _PRIVATE_TEST_HOOKS_H
#define _PRIVATE_TEST_HOOKS_H

#include <functional>

#include <Messenger.h>
#include <Rect.h>
#include <SupportDefs.h>

// How often the platform's waiting threads wake (ThreadWakeCounts()); the
// counting itself sits below the interface kit, where those threads wait.
#include "ThreadWakes.h"

class BView;

namespace BPrivate {

// Where the text that views draw really lands: a hook that hears, for
// every string any view draws, the view and the rectangle its glyphs'
// pixels cover (window coordinates, before any clipping). Layout checks
// use it to prove that no text is cut by its view or hidden by another.
//
// One hook for the process; it runs in the thread that draws, with that
// window locked, and must not draw itself. An empty function removes it.
using TextInkObserver = std::function<void(const BView* view, BRect ink)>;
void SetTextInkObserver(TextInkObserver observer);

// The popup menu window open now, if any (an invalid messenger when none
// is): tests post mouse and key messages to it, with "where" in the
// window's coordinates, which are those of the snapshot's item frames.
BMessenger OpenPopUpMenuWindow();

// Scripted answers to alerts, for tests and scripts: BALERT_CHOICES holds
// button indices separated by commas, taken one per alert in the order
// the alerts are shown. A new script, or one set again after none, starts
// from its first entry. Any thread may ask.
//
// The next scripted index for an alert of that many buttons; false when
// there is no script, it is used up, or the entry names no such button
// (the entry counts as used all the same).
bool ScriptedAlertChoice(int32 buttons, int32* index);

} // namespace BPrivate

#endif // _PRIVATE_TEST_HOOKS_H
