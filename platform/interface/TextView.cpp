// Editable text: a byte string, a selection, and a filter on typed input.
#include <TextView.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <Control.h>
#include <TextControl.h>
#include <Window.h>

namespace {

bool
IsContinuation(char byte)
{
	return (uint8(byte) & 0xc0) == 0x80;
}


// Views that Tab may move to, in the order of the tree. A text control
// is reached through its text view.
void
CollectNavigable(BView* view, std::vector<BView*>& views)
{
	for (int32 i = 0; i < view->CountChildren(); i++) {
		BView* child = view->ChildAt(i);
		if (child->IsHidden())
			continue;
		BControl* control = dynamic_cast<BControl*>(child);
		bool usable = (child->Flags() & B_NAVIGABLE) != 0
			&& dynamic_cast<BTextControl*>(child) == NULL
			&& (control == NULL || control->IsEnabled());
		if (usable)
			views.push_back(child);
		CollectNavigable(child, views);
	}
}

} // namespace


BTextView::BTextView(BRect frame, const char* name, BRect textRect,
	uint32 resizingMode, uint32 flags)
	:
	BView(frame, name, resizingMode, flags),
	fTextRect(textRect),
	fSelStart(0),
	fSelEnd(0),
	fMaxBytes(INT32_MAX),
	fEditable(true),
	fModified(false),
	fAlignment(B_ALIGN_LEFT)
{
	rgb_color background = ui_color(B_DOCUMENT_BACKGROUND_COLOR);
	SetViewColor(background);
	SetLowColor(background);
	SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
}


BTextView::~BTextView()
{
}


void
BTextView::AttachedToWindow()
{
	BView::AttachedToWindow();
}


// #pragma mark - Text


void
BTextView::SetText(const char* text)
{
	SetText(text, text != NULL ? int32(std::strlen(text)) : 0);
}


void
BTextView::SetText(const char* text, int32 length)
{
	if (text == NULL || length < 0)
		length = 0;
	fText.assign(text != NULL ? text : "", size_t(length));
	fSelStart = fSelEnd = int32(fText.size());
	Changed();
	// Text put in whole by the program is not an edit to commit.
	fModified = false;
}


const char*
BTextView::Text() const
{
	return fText.c_str();
}


int32
BTextView::TextLength() const
{
	return int32(fText.size());
}


void
BTextView::Insert(const char* text)
{
	Insert(text, text != NULL ? int32(std::strlen(text)) : 0);
}


void
BTextView::Insert(const char* text, int32 length)
{
	if (text == NULL || length <= 0)
		return;
	if (fSelEnd > fSelStart)
		fText.erase(size_t(fSelStart), size_t(fSelEnd - fSelStart));
	fText.insert(size_t(fSelStart), text, size_t(length));
	fSelStart = fSelEnd = fSelStart + length;
	Changed();
}


void
BTextView::Insert(int32 offset, const char* text, int32 length)
{
	if (text == NULL || length <= 0)
		return;
	offset = std::clamp(offset, int32(0), TextLength());
	fText.insert(size_t(offset), text, size_t(length));
	if (fSelStart >= offset)
		fSelStart += length;
	if (fSelEnd >= offset)
		fSelEnd += length;
	Changed();
}


void
BTextView::Delete()
{
	Delete(fSelStart, fSelEnd);
}


void
BTextView::Delete(int32 start, int32 finish)
{
	start = std::clamp(start, int32(0), TextLength());
	finish = std::clamp(finish, start, TextLength());
	if (finish == start)
		return;
	fText.erase(size_t(start), size_t(finish - start));
	auto shift = [&](int32 offset) {
		if (offset >= finish)
			return offset - (finish - start);
		return offset > start ? start : offset;
	};
	fSelStart = shift(fSelStart);
	fSelEnd = shift(fSelEnd);
	Changed();
}


void
BTextView::Select(int32 start, int32 finish)
{
	start = std::clamp(start, int32(0), TextLength());
	finish = std::clamp(finish, start, TextLength());
	fSelStart = start;
	fSelEnd = finish;
	Invalidate();
}


void
BTextView::SelectAll()
{
	Select(0, TextLength());
}


void
BTextView::GetSelection(int32* start, int32* finish) const
{
	if (start != NULL)
		*start = fSelStart;
	if (finish != NULL)
		*finish = fSelEnd;
}


// #pragma mark - Input rules


void
BTextView::DisallowChar(uint32 character)
{
	if (character < fDisallowed.size())
		fDisallowed.set(character);
}


void
BTextView::AllowChar(uint32 character)
{
	if (character < fDisallowed.size())
		fDisallowed.reset(character);
}


bool
BTextView::IsAllowed(uint32 character) const
{
	return character >= fDisallowed.size() || !fDisallowed.test(character);
}


void
BTextView::SetMaxBytes(int32 max)
{
	fMaxBytes = max < 0 ? 0 : max;
	// Text already longer is cut at a character boundary.
	if (TextLength() > fMaxBytes) {
		int32 end = fMaxBytes;
		while (end > 0 && IsContinuation(fText[size_t(end)]))
			end--;
		Delete(end, TextLength());
	}
}


int32
BTextView::MaxBytes() const
{
	return fMaxBytes;
}


void
BTextView::MakeEditable(bool editable)
{
	fEditable = editable;
	Invalidate();
}


bool
BTextView::IsEditable() const
{
	return fEditable;
}


void
BTextView::SetAlignment(alignment flag)
{
	fAlignment = flag;
	Invalidate();
}


alignment
BTextView::Alignment() const
{
	return fAlignment;
}


void
BTextView::SetTextRect(BRect rect)
{
	fTextRect = rect;
	Invalidate();
}


BRect
BTextView::TextRect() const
{
	return fTextRect;
}


bool
BTextView::IsModified() const
{
	return fModified;
}


void
BTextView::ResetModified()
{
	fModified = false;
}


// #pragma mark - Drawing


float
BTextView::TextLeft() const
{
	float width = StringWidth(fText.c_str());
	switch (fAlignment) {
		case B_ALIGN_RIGHT:
			return std::floor(fTextRect.right - width);
		case B_ALIGN_CENTER:
			return std::floor(fTextRect.left
				+ (fTextRect.Width() - width) / 2);
		case B_ALIGN_LEFT:
		default:
			return fTextRect.left;
	}
}


void
BTextView::Draw(BRect)
{
	font_height height;
	GetFontHeight(&height);
	float lineHeight = std::ceil(height.ascent + height.descent);
	float top = std::floor(fTextRect.top
		+ std::max(0.0f, (fTextRect.Height() + 1 - lineHeight) / 2));
	float baseline = top + std::ceil(height.ascent);
	float left = TextLeft();
	const char* text = fText.c_str();

	rgb_color background = ViewColor();
	if (fSelEnd > fSelStart && IsFocus()) {
		float from = left + StringWidth(text, fSelStart);
		float to = left + StringWidth(text, fSelEnd);
		SetHighColor(ui_color(B_CONTROL_HIGHLIGHT_COLOR));
		FillRect(BRect(from, top, std::ceil(to) - 1, top + lineHeight - 1));
	}
	SetLowColor(background);
	SetHighColor(fEditable ? ui_color(B_DOCUMENT_TEXT_COLOR)
		: tint_color(background, B_DARKEN_4_TINT));
	DrawString(text, BPoint(left, baseline));

	if (IsFocus() && fEditable && fSelEnd == fSelStart) {
		float x = std::floor(left + StringWidth(text, fSelStart));
		SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
		StrokeLine(BPoint(x, top), BPoint(x, top + lineHeight - 1));
	}
}


// #pragma mark - Events


int32
BTextView::OffsetAt(BPoint where) const
{
	float left = TextLeft();
	const char* text = fText.c_str();
	int32 best = 0;
	float bestDistance = std::fabs(where.x - left);
	for (int32 offset = 1; offset <= TextLength(); offset++) {
		if (offset < TextLength() && IsContinuation(text[offset]))
			continue;
		float distance = std::fabs(where.x - left - StringWidth(text, offset));
		if (distance < bestDistance) {
			best = offset;
			bestDistance = distance;
		}
	}
	return best;
}


void
BTextView::MouseDown(BPoint where)
{
	MakeFocus(true);
	int32 offset = OffsetAt(where);
	Select(offset, offset);
}


void
BTextView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	Invalidate();
	if (!focus) {
		// The parent commits what the user typed before leaving.
		BTextControl* control = dynamic_cast<BTextControl*>(Parent());
		if (control != NULL)
			control->TextViewFocusChanged(false);
	}
	if (Parent() != NULL)
		Parent()->Invalidate();
}


void
BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	if (bytes == NULL || numBytes <= 0)
		return;
	int32 length = TextLength();
	auto previous = [&](int32 offset) {
		do
			offset--;
		while (offset > 0 && IsContinuation(fText[size_t(offset)]));
		return offset;
	};
	auto next = [&](int32 offset) {
		do
			offset++;
		while (offset < length && IsContinuation(fText[size_t(offset)]));
		return offset;
	};

	switch (uint8(bytes[0])) {
		case B_BACKSPACE:
			if (!fEditable)
				break;
			if (fSelEnd > fSelStart)
				Delete();
			else if (fSelStart > 0)
				Delete(previous(fSelStart), fSelStart);
			break;
		case B_DELETE:
			if (!fEditable)
				break;
			if (fSelEnd > fSelStart)
				Delete();
			else if (fSelStart < length)
				Delete(fSelStart, next(fSelStart));
			break;
		case B_LEFT_ARROW:
		{
			int32 to = fSelEnd > fSelStart ? fSelStart
				: (fSelStart > 0 ? previous(fSelStart) : 0);
			Select(to, to);
			break;
		}
		case B_RIGHT_ARROW:
		{
			int32 to = fSelEnd > fSelStart ? fSelEnd
				: (fSelEnd < length ? next(fSelEnd) : length);
			Select(to, to);
			break;
		}
		case B_HOME:
			Select(0, 0);
			break;
		case B_END:
			Select(length, length);
			break;
		case B_TAB:
			NavigateNext();
			break;
		case B_RETURN:
		{
			BTextControl* control = dynamic_cast<BTextControl*>(Parent());
			if (control != NULL)
				control->Commit();
			else if (fEditable)
				InsertTyped(bytes, numBytes);
			break;
		}
		default:
			// Other control codes (arrows up and down, Escape, function
			// keys) edit nothing here.
			if (uint8(bytes[0]) >= 0x20 && fEditable)
				InsertTyped(bytes, numBytes);
			break;
	}
}


void
BTextView::InsertTyped(const char* bytes, int32 numBytes)
{
	for (int32 i = 0; i < numBytes; i++) {
		if (!IsAllowed(uint8(bytes[i])))
			return;
	}
	int64 result = int64(TextLength()) - (fSelEnd - fSelStart) + numBytes;
	if (result > fMaxBytes)
		return;
	Insert(bytes, numBytes);
}


void
BTextView::NavigateNext()
{
	BWindow* window = Window();
	if (window == NULL)
		return;
	std::vector<BView*> views;
	for (int32 i = 0; i < window->CountChildren(); i++) {
		BView* top = window->ChildAt(i);
		if (!top->IsHidden() && (top->Flags() & B_NAVIGABLE) != 0
			&& dynamic_cast<BTextControl*>(top) == NULL)
			views.push_back(top);
		CollectNavigable(top, views);
	}
	auto self = std::find(views.begin(), views.end(), this);
	if (self == views.end() || views.size() < 2)
		return;
	auto target = self + 1 == views.end() ? views.begin() : self + 1;
	(*target)->MakeFocus(true);
}


void
BTextView::Changed()
{
	fModified = true;
	Invalidate();
}
