// A control: a view with a label and an int32 value that sends its message
// through its invoker when the user changes it. SetValue only stores and
// redraws; it is the control's own event handling that calls Invoke. A
// control whose target was never set sends to its window.
#ifndef _CONTROL_H
#define _CONTROL_H

#include <string>

#include <Invoker.h>
#include <View.h>

class BMessage;

enum {
	B_CONTROL_OFF = 0,
	B_CONTROL_ON = 1,
};

class BControl : public BView, public BInvoker {
public:
	BControl(BRect frame, const char* name, const char* label,
		BMessage* message, uint32 resizingMode, uint32 flags);
	virtual ~BControl();

	virtual void SetLabel(const char* label);
	const char* Label() const;

	// Stores and redraws; never invokes.
	virtual void SetValue(int32 value);
	int32 Value() const;

	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	// Sends a copy of message (or of the control's own) with "when"
	// (int64, system time), "source" (pointer to this control) and
	// "be:value" (int32) added. Without a target set, to the window.
	virtual status_t Invoke(BMessage* message = NULL);

	// Takes the parent's view colour as view and low colour when the
	// parent has one, and makes the window the target if none was set.
	virtual void AttachedToWindow();
	virtual void MakeFocus(bool focus = true);

protected:
	// Common drawing of the platform's look, for subclasses.
	// The label's baseline for text vertically centred in rect.
	BPoint LabelBaseline(BRect rect) const;
	// A focus mark under the label drawn at baseline, width wide.
	void DrawFocusMark(BPoint baseline, float width);
	// Whether a mouse position in view coordinates is inside the bounds.
	bool ContainsPoint(BPoint where) const;

private:
	std::string fLabel;
	int32 fValue;
	bool fEnabled;
};

#endif // _CONTROL_H
