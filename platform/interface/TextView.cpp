// Editable text: a byte string, a selection, and a filter on typed input.
#include <TextView.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include <Message.h>
#include <TextControl.h>
#include <Window.h>

#include "Clipboard.h"

namespace {

// True for the second and later bytes of a UTF-8 character. In "é" (0xc3 0xa9) the first byte
// gives 0xc0 and the second 0x80, so only the second matches. Offsets that skip such bytes stay on
// character boundaries.
bool
IsContinuation(char byte)
{
	return (uint8(byte) & 0xc0) == 0x80;
}


// Command (Alt on X) or Control: the platform's shortcuts and the
// desktop's both work.
bool
IsShortcut(int32 modifiers)
{
	return (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0;
}


// Bytes from 0x80 up count as word bytes, so a multi-byte character is not split by word
// selection. The cast matters too, since isalnum() must not get a negative char.
bool
IsWordByte(char byte)
{
	uint8 value = uint8(byte);
	return value >= 0x80 || std::isalnum(value) || byte == '_';
}


// The modifiers and clicks of the message being handled, when it is the
// event that called the hook.
int32
CurrentInt32(const BView* view, const char* name, int32 fallback)
{
	// A view without a window, or a hook called outside message handling, gets the fallback.
	BWindow* window = view->Window();
	BMessage* message = window != NULL ? window->CurrentMessage() : NULL;
	int32 value = fallback;
	if (message != NULL)
		message->FindInt32(name, &value);
	return value;
}

} // namespace


// Selection offsets count bytes, not characters, and equal ends mean a caret. fAnchor is the end
// that stays put while a selection is extended; fAnchorEnd is used with it only when dragging by
// words.
BTextView::BTextView(BRect frame, const char* name, BRect textRect,
	uint32 resizingMode, uint32 flags) :
	BView(frame, name, resizingMode, flags),
	fTextRect(textRect),
	fSelStart(0),
	fSelEnd(0),
	fAnchor(0),
	fAnchorEnd(0),
	fTracking(false),
	fTrackingWords(false),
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
	// The caret goes to the end of the new text, and the old selection is dropped because its
	// offsets may no longer fit.
	fSelStart = fSelEnd = fAnchor = int32(fText.size());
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
	// Inserting replaces the selection. With bytes 1 to 3 of "hello" selected, inserting "XY"
	// gives "hXYlo" and a caret at 3. Limits and disallowed characters are checked by
	// InsertTyped() and InsertFiltered(), not here.
	if (fSelEnd > fSelStart)
		fText.erase(size_t(fSelStart), size_t(fSelEnd - fSelStart));
	fText.insert(size_t(fSelStart), text, size_t(length));
	fSelStart = fSelEnd = fAnchor = fSelStart + length;
	Changed();
}


void
BTextView::Insert(int32 offset, const char* text, int32 length)
{
	if (text == NULL || length <= 0)
		return;
	offset = std::clamp(offset, int32(0), TextLength());
	fText.insert(size_t(offset), text, size_t(length));
	// A caret exactly at the offset moves behind the new text. Two bytes inserted at 3 turn a
	// selection of 2 to 5 into 2 to 7.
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
	// An empty range returns before Changed(), so it does not mark the text as modified.
	if (finish == start)
		return;
	fText.erase(size_t(start), size_t(finish - start));
	// Offsets behind the deleted range move back by its length, and those inside fall to its
	// start. Deleting 2 to 5 maps 7 to 4, 3 to 2 and leaves 1 alone.
	auto shift = [&](int32 offset) {
		if (offset >= finish)
			return offset - (finish - start);
		return offset > start ? start : offset;
	};
	fSelStart = shift(fSelStart);
	fSelEnd = shift(fSelEnd);
	fAnchor = shift(fAnchor);
	Changed();
}


void
BTextView::Select(int32 start, int32 finish)
{
	// A finish before start collapses to a caret at start, so fSelStart <= fSelEnd holds.
	start = std::clamp(start, int32(0), TextLength());
	finish = std::clamp(finish, start, TextLength());
	fSelStart = start;
	fSelEnd = finish;
	fAnchor = start;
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
	// Codes beyond the set's size cannot be disallowed; IsAllowed() answers true for them.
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
		// For "aé" (three bytes) and a limit of 2, byte 2 is a continuation, so the cut moves back
		// to 1 and leaves "a". The index is valid because the text is longer than the limit here.
		// Delete() also corrects the selection and marks the text modified.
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
	// Draw(), CaretX() and OffsetAt() all start from this value, so glyphs, caret and clicks agree
	// under each alignment. For a rectangle from 1 to 150 and text 40 wide, right alignment gives
	// 110 and centring 55.
	float width = StringWidth(fText.c_str());
	switch (fAlignment) {
		case B_ALIGN_RIGHT:
			return std::floor(fTextRect.right - width);
		case B_ALIGN_CENTER:
			return std::floor(fTextRect.left + (fTextRect.Width() - width) / 2);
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
	// Centres the line vertically. The 1 is added because a BRect's height is one less than the
	// pixel rows it covers. A line taller than the rectangle starts at its top instead of above
	// it.
	float top = std::floor(fTextRect.top
		+ std::max(0.0f, (fTextRect.Height() + 1 - lineHeight) / 2));
	float baseline = top + std::ceil(height.ascent);
	float left = TextLeft();
	const char* text = fText.c_str();

	rgb_color background = ViewColor();
	// The highlight is painted before the string, which would otherwise be covered. Without focus
	// the selection is kept but not shown.
	if (fSelEnd > fSelStart && IsFocus()) {
		float from = CaretX(fSelStart);
		float to = CaretX(fSelEnd);
		SetHighColor(ui_color(B_CONTROL_HIGHLIGHT_COLOR));
		FillRect(BRect(from, top, to, top + lineHeight - 1));
	}
	SetLowColor(background);
	SetHighColor(fEditable ? ui_color(B_DOCUMENT_TEXT_COLOR)
						   : tint_color(background, B_DARKEN_4_TINT));
	DrawString(text, BPoint(left, baseline));

	if (IsFocus() && fEditable && fSelEnd == fSelStart) {
		float x = CaretX(fSelStart);
		SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
		StrokeLine(BPoint(x, top), BPoint(x, top + lineHeight - 1));
	}
}


// Glyphs start on the pixel nearest their pen position and fill it from
// its left side; the column just before it is the gap between two
// characters, or the free column after the last one.
float
BTextView::CaretX(int32 offset) const
{
	// A pen position of 13.4 rounds to 13 and puts the caret at 12. The lower bound keeps it
	// visible when the text starts at 0.
	float pen = TextLeft() + StringWidth(fText.c_str(), offset);
	return std::max(0.0f, std::floor(pen + 0.5f) - 1);
}


// #pragma mark - Events


int32
BTextView::OffsetAt(BPoint where) const
{
	float left = TextLeft();
	const char* text = fText.c_str();
	// Measures the text up to each character boundary and keeps the closest. With boundaries at 0,
	// 7 and 14 from the left, a click at 10 picks the one at 7. A tie keeps the earlier offset.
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
	// Without a current message, the press counts as a single primary click with no modifiers.
	int32 buttons = CurrentInt32(this, "buttons", B_PRIMARY_MOUSE_BUTTON);
	int32 clicks = CurrentInt32(this, "clicks", 1);
	int32 modifiers = CurrentInt32(this, "modifiers", 0);
	MakeFocus(true);
	int32 offset = OffsetAt(where);

	if ((buttons & B_TERTIARY_MOUSE_BUTTON) != 0
		&& (buttons & B_PRIMARY_MOUSE_BUTTON) == 0) {
		// The desktop's way: the middle button pastes what is selected
		// anywhere, where it is pressed.
		std::string text;
		if (fEditable
			&& BPrivate::Clipboard::Default().GetText(
				BPrivate::ClipboardKind::Primary, &text)) {
			// Collapsing the selection first makes the paste land where the button went down,
			// instead of replacing what was selected.
			Select(offset, offset);
			InsertFiltered(text);
		}
		return;
	}

	fTracking = true;
	fTrackingWords = false;
	if (clicks >= 3) {
		// Tracking ends here so that the release does not shrink the selection again. MouseUp()
		// then returns early, which is why the primary selection is offered now.
		fTracking = false;
		SelectAll();
		OfferPrimary();
		return;
	}
	if (clicks == 2) {
		int32 start, finish;
		WordAround(offset, &start, &finish);
		Select(start, finish);
		// Select() has put the word's start in fAnchor; with its end kept here, TrackTo() knows
		// the whole word.
		fAnchorEnd = finish;
		fTrackingWords = true;
		return;
	}
	if ((modifiers & B_SHIFT_KEY) != 0) {
		// Extends from the existing anchor, and tracking stays on so a drag continues from there.
		PlaceCaret(offset, true);
		return;
	}
	Select(offset, offset);
}


void
BTextView::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (fTracking)
		TrackTo(OffsetAt(where));
}


void
BTextView::MouseUp(BPoint where)
{
	if (!fTracking)
		return;
	TrackTo(OffsetAt(where));
	fTracking = false;
	OfferPrimary();
}


void
BTextView::TrackTo(int32 offset)
{
	if (!fTrackingWords) {
		PlaceCaret(offset, true);
		return;
	}
	// By whole words, the double-clicked one always kept.
	int32 start, finish;
	WordAround(offset, &start, &finish);
	int32 anchor = fAnchor;
	int32 anchorEnd = fAnchorEnd;
	// In "one two three" with "two" (4 to 7) double-clicked, dragging to 9 selects 4 to 13, and
	// dragging back to 1 selects 0 to 7.
	int32 from = std::min(anchor, start);
	int32 to = std::max(anchorEnd, finish);
	if (from != fSelStart || to != fSelEnd) {
		fSelStart = from;
		fSelEnd = to;
		Invalidate();
	}
}


void
BTextView::PlaceCaret(int32 offset, bool extend)
{
	offset = std::clamp(offset, int32(0), TextLength());
	if (!extend) {
		Select(offset, offset);
		return;
	}
	// The anchor is not changed, so the selection can flip around it: from anchor 5, offset 2
	// selects 2 to 5 and offset 8 then selects 5 to 8.
	int32 anchor = fAnchor;
	fSelStart = std::min(anchor, offset);
	fSelEnd = std::max(anchor, offset);
	Invalidate();
}


void
BTextView::OfferPrimary() const
{
	// An empty selection offers nothing, so a plain click keeps the earlier primary contents.
	if (fSelEnd > fSelStart) {
		BPrivate::Clipboard::Default().SetText(BPrivate::ClipboardKind::Primary,
			fText.substr(size_t(fSelStart), size_t(fSelEnd - fSelStart)));
	}
}


void
BTextView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	Invalidate();
	if (!focus) {
		fTracking = false;
		// The parent commits what the user typed before leaving.
		BTextControl* control = dynamic_cast<BTextControl*>(Parent());
		if (control != NULL)
			control->TextViewFocusChanged(false);
	}
	// BTextControl colours its frame by this view's focus, so the parent is redrawn on gaining and
	// on losing it.
	if (Parent() != NULL)
		Parent()->Invalidate();
}


int32
BTextView::PreviousOffset(int32 offset) const
{
	if (offset <= 0)
		return 0;
	// In "aé", offset 3 steps over the continuation byte at 2 and stops at 1. NextOffset() goes
	// from 1 to 3 the same way.
	do
		offset--;
	while (offset > 0 && IsContinuation(fText[size_t(offset)]));
	return offset;
}


int32
BTextView::NextOffset(int32 offset) const
{
	int32 length = TextLength();
	if (offset >= length)
		return length;
	do
		offset++;
	while (offset < length && IsContinuation(fText[size_t(offset)]));
	return offset;
}


void
BTextView::WordAround(int32 offset, int32* start, int32* finish) const
{
	int32 length = TextLength();
	offset = std::clamp(offset, int32(0), length);
	// A click just after a word's end means that word.
	int32 at = offset < length ? offset : offset - 1;
	// Only empty text gets here with a negative index.
	if (at < 0) {
		*start = *finish = 0;
		return;
	}
	// Three kinds: spaces, word bytes and everything else. A run of one kind is selected together,
	// so offset 5 in "foo(bar)" gives 4 to 7.
	auto kind = [&](int32 index) {
		char byte = fText[size_t(index)];
		return byte == ' ' ? 0 : (IsWordByte(byte) ? 1 : 2);
	};
	// A click at the end of "foo " lands on the trailing space; one step back selects "foo"
	// instead.
	if (kind(at) == 0 && at > 0 && offset == length)
		at--;
	int32 wanted = kind(at);
	int32 from = at;
	while (from > 0 && kind(from - 1) == wanted)
		from--;
	int32 to = at + 1;
	while (to < length && kind(to) == wanted)
		to++;
	*start = from;
	*finish = to;
}


void
BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	if (bytes == NULL || numBytes <= 0)
		return;
	int32 length = TextLength();
	int32 modifiers = CurrentInt32(this, "modifiers", 0);
	bool extend = (modifiers & B_SHIFT_KEY) != 0;

	if (IsShortcut(modifiers) && numBytes == 1) {
		// Lower-casing makes shortcuts work with Shift or Caps Lock too.
		switch (std::tolower(uint8(bytes[0]))) {
			case 'a':
				SelectAll();
				break;
			case 'c':
				Copy();
				break;
			case 'x':
				Cut();
				break;
			case 'v':
				Paste();
				break;
		}
		// A shortcut types nothing.
		return;
	}

	switch (uint8(bytes[0])) {
		case B_BACKSPACE:
			if (!fEditable)
				break;
			// A selection is deleted as a whole; otherwise one full character goes, however many
			// bytes it has.
			if (fSelEnd > fSelStart)
				Delete();
			else if (fSelStart > 0)
				Delete(PreviousOffset(fSelStart), fSelStart);
			break;
		case B_DELETE:
			if (!fEditable)
				break;
			if (fSelEnd > fSelStart)
				Delete();
			else if (fSelStart < length)
				Delete(fSelStart, NextOffset(fSelStart));
			break;
		case B_LEFT_ARROW:
		{
			if (extend) {
				// The end away from the anchor moves. With anchor 2 and selection 2 to 6, the left
				// arrow moves 6; with anchor 6, it moves 2.
				int32 moving = fSelStart == fAnchor ? fSelEnd : fSelStart;
				PlaceCaret(PreviousOffset(moving), true);
			} else {
				// Without Shift, a selection only collapses to its left end; the caret goes no
				// further on that key press. The right arrow does the same at the other end.
				PlaceCaret(fSelEnd > fSelStart ? fSelStart
											   : PreviousOffset(fSelStart),
					false);
			}
			break;
		}
		case B_RIGHT_ARROW:
		{
			if (extend) {
				int32 moving = fSelStart == fAnchor ? fSelEnd : fSelStart;
				PlaceCaret(NextOffset(moving), true);
			} else {
				PlaceCaret(fSelEnd > fSelStart ? fSelEnd : NextOffset(fSelEnd),
					false);
			}
			break;
		}
		case B_HOME:
			PlaceCaret(0, extend);
			break;
		case B_END:
			PlaceCaret(length, extend);
			break;
		case B_RETURN:
		{
			// Inside a BTextControl, Return commits even when nothing was modified. Elsewhere it
			// is inserted like typed text.
			BTextControl* control = dynamic_cast<BTextControl*>(Parent());
			if (control != NULL)
				control->Commit();
			else if (fEditable)
				InsertTyped(bytes, numBytes);
			break;
		}
		default:
			// Other control codes (Tab, the arrows up and down, Escape,
			// function keys) edit nothing here.
			if (uint8(bytes[0]) >= 0x20 && fEditable)
				InsertTyped(bytes, numBytes);
			break;
	}
}


void
BTextView::InsertTyped(const char* bytes, int32 numBytes)
{
	// One disallowed byte rejects the whole key press, so no partial character is inserted.
	for (int32 i = 0; i < numBytes; i++) {
		if (!IsAllowed(uint8(bytes[i])))
			return;
	}
	// The selection is subtracted because Insert() replaces it. At a limit of 10 with 10 bytes and
	// 3 selected, one more byte gives 8 and fits; with nothing selected it gives 11 and is
	// refused.
	int64 result = int64(TextLength()) - (fSelEnd - fSelStart) + numBytes;
	if (result > fMaxBytes)
		return;
	Insert(bytes, numBytes);
}


void
BTextView::InsertFiltered(const std::string& text)
{
	// May be negative when the text already exceeds the limit; the signed comparison below then
	// accepts nothing.
	int64 room = int64(fMaxBytes) - (TextLength() - (fSelEnd - fSelStart));
	std::string kept;
	for (size_t at = 0; at < text.size();) {
		size_t end = at + 1;
		while (end < text.size() && IsContinuation(text[end]))
			end++;
		bool allowed = true;
		for (size_t i = at; i < end; i++)
			allowed = allowed && IsAllowed(uint8(text[i]));
		// Line breaks and other control codes are not typed either.
		allowed = allowed && uint8(text[at]) >= 0x20 && text[at] != 0x7f;
		if (allowed) {
			// Unlike typing, pasting keeps what fits. With room for 2 bytes, "aéb" yields "a": "é"
			// would make 3, and the loop stops there without trying "b".
			if (int64(kept.size() + (end - at)) > room)
				break;
			kept.append(text, at, end - at);
		}
		at = end;
	}
	// Nothing to insert leaves the selection as it was.
	if (!kept.empty())
		Insert(kept.c_str(), int32(kept.size()));
}


void
BTextView::Copy()
{
	if (fSelEnd > fSelStart) {
		BPrivate::Clipboard::Default().SetText(
			BPrivate::ClipboardKind::Clipboard,
			fText.substr(size_t(fSelStart), size_t(fSelEnd - fSelStart)));
	}
}


void
BTextView::Cut()
{
	if (!fEditable || fSelEnd <= fSelStart)
		return;
	// Copy() must come first, since Delete() empties the selection it reads.
	Copy();
	Delete();
}


void
BTextView::Paste()
{
	std::string text;
	if (fEditable
		&& BPrivate::Clipboard::Default().GetText(
			BPrivate::ClipboardKind::Clipboard, &text))
		InsertFiltered(text);
}


void
BTextView::Changed()
{
	// Called for changes to the text only. Moving the caret or selecting calls Invalidate()
	// directly, so it does not cause a commit.
	fModified = true;
	Invalidate();
}
