// What only windows on screen need, given back when the last one goes.
//
// A process that shows a window (preferences, an alert, a menu) measures
// and draws text, which loads the font engine (FreeType, fontconfig and
// their caches) and grows the heap by the window's backing and by what the
// drawing used. A docked meter lives for days with no window open: when
// the last window that was shown is deleted, the font engine is unloaded
// (FontReleaseEngine), the loopers are asked to give back the stack they
// used deep in the window's calls (ThreadStack.h) and the heap's free
// memory is handed back to the system (malloc_trim). The next window loads
// the engine again when it first measures text.
//
// The tray's own window is never shown and counts for nothing here; what
// the tray items draw into their surfaces loads the engine as it needs it.
//
// Both calls may be made from any thread. The engine is unloaded in the
// thread of the call that ends the last window, after that window's
// backing has been freed; the heap is trimmed in a thread of the display's
// once the display has let go of the window too (Display::
// AfterSurfacesGone).
#ifndef _PRIVATE_WINDOW_RESOURCES_H
#define _PRIVATE_WINDOW_RESOURCES_H

namespace BPrivate {

// A window got its surface on screen (BWindow::Show, the first time).
void WindowShown();

// A window that WindowShown counted is gone, with its surface and backing;
// the last of them releases what windows alone need.
void WindowGone();

// Unloads the font engine and trims the heap at once, in this thread: for
// a program that wants the memory back now. WindowGone, after the last
// window, does this too, and asks the loopers for their stacks; it leaves
// the trim to the display (Display::AfterSurfacesGone), which frees the
// window's pixels only after the window is gone.
void ReleaseWindowResources();

} // namespace BPrivate

#endif // _PRIVATE_WINDOW_RESOURCES_H
