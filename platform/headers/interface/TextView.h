// An editable line of text. Typed bytes are inserted at the caret,
// replacing the selection, unless a byte is disallowed or the text would
// grow past MaxBytes. The editing keys (Backspace, Delete, the arrows,
// Home, End) always work; with Shift the arrows, Home and End stretch the
// selection. Return goes to the parent when that is a BTextControl (which
// commits). Command or Control with A selects everything, with C copies
// the selection to the clipboard, with X cuts it and with V pastes the
// clipboard's text; pasted text keeps only its allowed characters and is
// cut to what MaxBytes leaves room for.
//
// A click places the caret and takes the focus, a drag selects, a double
// click selects a word and a triple click everything; Shift with a click
// stretches the selection. What is selected with the mouse also becomes
// the primary selection, and the middle button pastes that. A steady
// caret stands between two characters while the view has the focus.
#ifndef _TEXT_VIEW_H
#define _TEXT_VIEW_H

#include <bitset>
#include <string>

#include <View.h>

class BTextView : public BView {
public:
	BTextView(BRect frame, const char* name, BRect textRect,
		uint32 resizingMode, uint32 flags);
	virtual ~BTextView();

	void SetText(const char* text);
	void SetText(const char* text, int32 length);
	const char* Text() const;
	int32 TextLength() const;

	// Inserts at the caret, replacing the selection; no filtering: that is
	// for typed input only.
	void Insert(const char* text);
	void Insert(const char* text, int32 length);
	void Insert(int32 offset, const char* text, int32 length);
	// Deletes the selection, or the range [start, finish).
	void Delete();
	void Delete(int32 start, int32 finish);

	void Select(int32 start, int32 finish);
	void SelectAll();
	void GetSelection(int32* start, int32* finish) const;

	void DisallowChar(uint32 character);
	void AllowChar(uint32 character);
	bool IsAllowed(uint32 character) const;

	void SetMaxBytes(int32 max);
	int32 MaxBytes() const;

	void MakeEditable(bool editable = true);
	bool IsEditable() const;

	void SetAlignment(alignment flag);
	alignment Alignment() const;
	void SetTextRect(BRect rect);
	BRect TextRect() const;

	// The clipboard: the selection goes there, or its text is pasted over
	// the selection, with the rules of typed text.
	void Copy();
	void Cut();
	void Paste();

	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit,
		const BMessage* dragMessage);
	virtual void MouseUp(BPoint where);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void MakeFocus(bool focus = true);
	virtual void AttachedToWindow();

	// Whether the text changed since the last ResetModified.
	bool IsModified() const;
	void ResetModified();

private:
	// Typed input: inserted only if every byte is allowed and it fits.
	void InsertTyped(const char* bytes, int32 numBytes);
	// Pasted input: the allowed characters, as many as fit.
	void InsertFiltered(const std::string& text);
	int32 OffsetAt(BPoint where) const;
	float TextLeft() const;
	// Where the caret stands before the character at offset.
	float CaretX(int32 offset) const;
	int32 PreviousOffset(int32 offset) const;
	int32 NextOffset(int32 offset) const;
	// The word (a run of letters and digits, or of anything else but
	// spaces) around offset.
	void WordAround(int32 offset, int32* start, int32* finish) const;
	// Moves the caret to offset, or stretches the selection there from its
	// anchor.
	void PlaceCaret(int32 offset, bool extend);
	// Selects from the anchor to offset, by words after a double click.
	void TrackTo(int32 offset);
	void OfferPrimary() const;
	void Changed();

	std::string fText;
	BRect fTextRect;
	int32 fSelStart;
	int32 fSelEnd;
	// The end of the selection that stays put while Shift or a drag moves
	// the other one.
	int32 fAnchor;
	int32 fAnchorEnd;
	bool fTracking;
	bool fTrackingWords;
	int32 fMaxBytes;
	std::bitset<256> fDisallowed;
	bool fEditable;
	bool fModified;
	alignment fAlignment;
};

#endif // _TEXT_VIEW_H
