// The tool tips of one window's views and where each view lies, in window
// coordinates, for the surfaces that show them: an X window shows the tip
// of the view under a resting pointer, a status notifier item hands its
// host the tip of the view it shows.
//
// The window owns it and shares it with its surfaces (SurfaceOptions). The
// views write it in their window's thread, with the window locked; readers
// ask from any thread (the display's, the bus's). One mutex guards the
// areas; listeners hear of every change in the thread that made it, with
// that mutex free, so that they may read the areas again. A listener must
// not add or remove listeners; once RemoveListener has returned it is
// never called again.
#ifndef _PRIVATE_TOOL_TIP_AREAS_H
#define _PRIVATE_TOOL_TIP_AREAS_H

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <Rect.h>
#include <SupportDefs.h>

namespace BPrivate {

class ToolTipAreas {
public:
	using Listener = std::function<void()>;

	// Window thread. The view's tip (empty: none) and where it shows; an
	// invalid area shows it nowhere (a hidden view). Of views that overlap,
	// the deepest in the tree (depth) is the one under the pointer.
	// Listeners hear of it only when something changed.
	void Set(const void* view, BRect area, int32 depth,
		const std::string& text);
	void Remove(const void* view);
	bool IsEmpty() const;

	// Any thread. The tip of the deepest view whose area holds point;
	// empty when none does.
	std::string TextAt(BPoint point) const;
	// The tip of the deepest view whose area meets part (for a surface
	// that shows that part of the window as a whole).
	std::string TextIn(BRect part) const;
	// The same, written over *text, which keeps its room: a reader that
	// asks at every change allocates nothing once the room suffices.
	void TextIn(BRect part, std::string* text) const;

	int32 AddListener(Listener listener);
	void RemoveListener(int32 id);

private:
	struct Area {
		const void* view;
		BRect area;
		int32 depth;
		std::string text;
	};

	template<typename Test>
	void DeepestText(Test test, std::string* text) const;
	void Changed();

	mutable std::mutex fLock;
	std::vector<Area> fAreas;

	// Held while listeners are called, so that one removed is done with.
	std::mutex fListenersLock;
	std::vector<std::pair<int32, Listener>> fListeners;
	int32 fNextListener = 1;
};

} // namespace BPrivate

#endif // _PRIVATE_TOOL_TIP_AREAS_H
