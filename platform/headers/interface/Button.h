// A push button: a bevelled face with its label centred. Pressing it with
// the primary mouse button highlights it; releasing inside invokes. Space or
// Return invoke it when it has the focus. The window's default button is drawn
// with a heavier frame and answers Return wherever the focus is.
#ifndef _BUTTON_H
#define _BUTTON_H

#include <Control.h>

class BButton : public BControl {
public:
	BButton(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BButton();

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit,
		const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);

	virtual void MakeDefault(bool isDefault);
	bool IsDefault() const;

private:
	void SetPressed(bool pressed);

	bool fTracking;
	bool fPressed;
	bool fDefault;
};

#endif // _BUTTON_H
