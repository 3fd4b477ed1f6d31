// A radio button: a circle, filled when on, and the label to its right.
// All radio buttons with the same parent form one group: turning one on
// (by a click or by SetValue) turns the others off, without invoking them.
// A click turns it on and invokes, even when it was on already.
#ifndef _RADIO_BUTTON_H
#define _RADIO_BUTTON_H

#include <Control.h>

class BRadioButton : public BControl {
public:
	BRadioButton(BRect frame, const char* name, const char* label,
		BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BRadioButton();

	virtual void SetValue(int32 value);
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit,
		const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);

private:
	// Turns on and invokes, as a click does.
	void Select();

	bool fTracking;
	bool fPressed;
};

#endif // _RADIO_BUTTON_H
