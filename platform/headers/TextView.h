// An editable line (or block) of text. Typed bytes are inserted at the
// caret, replacing the selection, unless a byte is disallowed or the text
// would grow past MaxBytes. The editing keys (Backspace, Delete, the
// arrows, Home, End) always work. Return goes to the parent when that is a
// BTextControl (which commits); Tab moves the focus to the next navigable
// view. A click places the caret and takes the focus; a steady caret is
// drawn while it has the focus.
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

	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void MakeFocus(bool focus = true);
	virtual void AttachedToWindow();

	// Whether the text changed since the last ResetModified.
	bool IsModified() const;
	void ResetModified();

private:
	// Typed input: inserted only if every byte is allowed and it fits.
	void InsertTyped(const char* bytes, int32 numBytes);
	int32 OffsetAt(BPoint where) const;
	float TextLeft() const;
	// Moves the focus to the next navigable view of the window.
	void NavigateNext();
	void Changed();

	std::string fText;
	BRect fTextRect;
	int32 fSelStart;
	int32 fSelEnd;
	int32 fMaxBytes;
	std::bitset<256> fDisallowed;
	bool fEditable;
	bool fModified;
	alignment fAlignment;
};

#endif // _TEXT_VIEW_H
