// A labelled text field: the label left of the divider, a BTextView (its
// only child) right of it. It invokes when the user commits the text:
// Return in the text view, or the text view losing the focus after its text
// changed. SetText does not invoke.
#ifndef _TEXT_CONTROL_H
#define _TEXT_CONTROL_H

#include <Control.h>

class BTextView;

class BTextControl : public BControl {
public:
	BTextControl(BRect frame, const char* name, const char* label,
		const char* initialText, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BTextControl();

	virtual void SetText(const char* text);
	const char* Text() const;

	virtual void SetDivider(float position);
	float Divider() const;
	BTextView* TextView() const;

	// Alignment of the label and of the text.
	virtual void SetAlignment(alignment label, alignment text);
	void GetAlignment(alignment* label, alignment* text) const;

	virtual void SetEnabled(bool enabled);
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MakeFocus(bool focus = true);
	virtual void AttachedToWindow();
	virtual void FrameResized(float newWidth, float newHeight);

private:
	friend class BTextView;

	// Called by the text view: Return, or focus lost after a change.
	void Commit();
	void TextViewFocusChanged(bool focused);
	void LayoutTextView();

	BTextView* fText;
	float fDivider;
	alignment fLabelAlignment;
};

#endif // _TEXT_CONTROL_H
