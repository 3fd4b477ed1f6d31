/*
 * Keeps one tool tip text per view, with the area it covers and its depth, and answers which text
 * applies at a point or within a rectangle. Set and Remove edit the list under fLock, then tell
 * the listeners through Changed once that lock is released, so a listener may query the texts from
 * its callback. The listeners have a lock of their own.
 */
#include "ToolTipAreas.h"

#include <algorithm>

namespace BPrivate {

void
ToolTipAreas::Set(const void* view, BRect area, int32 depth,
	const std::string& text)
{
	if (text.empty()) {
		Remove(view);
		return;
	}
	{
		std::lock_guard<std::mutex> lock(fLock);
		auto found = std::find_if(fAreas.begin(), fAreas.end(),
			[view](const Area& each) { return each.view == view; });
		// Setting identical values again returns early and notifies nobody.
		if (found == fAreas.end())
			fAreas.push_back(Area{ view, area, depth, text });
		else if (found->area == area && found->depth == depth
			&& found->text == text)
			return;
		else {
			found->area = area;
			found->depth = depth;
			// Written over in place: a tip that follows every sample
			// allocates nothing once it has room.
			if (text.size() > found->text.capacity())
				found->text.reserve(std::max<size_t>(text.size() * 2, 128));
			found->text = text;
		}
	}
	Changed();
}


void
ToolTipAreas::Remove(const void* view)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		auto found = std::find_if(fAreas.begin(), fAreas.end(),
			[view](const Area& each) { return each.view == view; });
		if (found == fAreas.end())
			return;
		fAreas.erase(found);
	}
	Changed();
}


bool
ToolTipAreas::IsEmpty() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fAreas.empty();
}


template<typename Test>
void
ToolTipAreas::DeepestText(Test test, std::string* text) const
{
	std::lock_guard<std::mutex> lock(fLock);
	const Area* best = nullptr;
	// Only a greater depth replaces the best so far, so on a tie the earlier entry wins: of depths
	// 2, 3, 3 the second is chosen.
	for (const Area& each : fAreas) {
		if (each.area.IsValid() && test(each.area)
			&& (best == nullptr || each.depth > best->depth))
			best = &each;
	}
	if (best == nullptr) {
		text->clear();
		return;
	}
	// Copied into the room the reader keeps, as Set does.
	if (best->text.size() > text->capacity())
		text->reserve(std::max<size_t>(best->text.size() * 2, 128));
	*text = best->text;
}


std::string
ToolTipAreas::TextAt(BPoint point) const
{
	std::string text;
	DeepestText([point](BRect area) { return area.Contains(point); }, &text);
	return text;
}


std::string
ToolTipAreas::TextIn(BRect part) const
{
	std::string text;
	TextIn(part, &text);
	return text;
}


void
ToolTipAreas::TextIn(BRect part, std::string* text) const
{
	DeepestText([part](BRect area) { return area.Intersects(part); }, text);
}


int32
ToolTipAreas::AddListener(Listener listener)
{
	std::lock_guard<std::mutex> lock(fListenersLock);
	int32 id = fNextListener++;
	fListeners.emplace_back(id, std::move(listener));
	return id;
}


void
ToolTipAreas::RemoveListener(int32 id)
{
	std::lock_guard<std::mutex> lock(fListenersLock);
	std::erase_if(fListeners, [id](const std::pair<int32, Listener>& each) {
		return each.first == id;
	});
}


void
ToolTipAreas::Changed()
{
	// Held during the callbacks: once RemoveListener returns to another thread, its listener is no
	// longer running. A listener must not add or remove listeners itself, as this mutex is not
	// recursive.
	std::lock_guard<std::mutex> lock(fListenersLock);
	for (const std::pair<int32, Listener>& each : fListeners)
		each.second();
}

} // namespace BPrivate
