// Where the text that views draw really lands: a hook that hears, for
// every string any view draws, the view and the rectangle its glyphs'
// pixels cover (window coordinates, before any clipping). Layout checks
// use it to prove that no text is cut by its view or hidden by another.
//
// One hook for the process; it runs in the thread that draws, with that
// window locked, and must not draw itself. An empty function removes it.
#ifndef _PRIVATE_TEXT_INK_H
#define _PRIVATE_TEXT_INK_H

#include <functional>

#include <Rect.h>

class BView;

namespace BPrivate {

using TextInkObserver = std::function<void(const BView* view, BRect ink)>;

void SetTextInkObserver(TextInkObserver observer);

} // namespace BPrivate

#endif // _PRIVATE_TEXT_INK_H
