// A labelled text field.
#include <TextControl.h>

#include <cmath>

#include <TextView.h>
#include <Window.h>

namespace {

// Between the control's edge and the text view: a sunken frame and a
// pixel of the field's own background.
const float kFieldInset = 2;

} // namespace


// The label takes the left part of the control up to fDivider, and a child text view holds the
// text and the keyboard focus. Edits stay in that view until Commit() sends them.
BTextControl::BTextControl(BRect frame, const char* name, const char* label,
	const char* initialText, BMessage* message, uint32 resizingMode,
	uint32 flags) :
	BControl(frame, name, label, message, resizingMode, flags),
	fText(NULL),
	fDivider(0),
	fLabelAlignment(B_ALIGN_LEFT)
{
	// A label 40 wide puts the divider at 45. Without a label it stays 0 and the field takes the
	// full width.
	if (label != NULL && label[0] != '\0')
		fDivider = std::floor(StringWidth(label) + 5);

	BRect bounds = Bounds();
	BRect textFrame(fDivider + kFieldInset, kFieldInset,
		bounds.right - kFieldInset, bounds.bottom - kFieldInset);
	// The text rectangle is in the text view's own coordinates, one pixel in from the left and
	// right. LayoutTextView() repeats this arithmetic and must agree with it.
	BRect textRect(1, 0, textFrame.Width() - 1, textFrame.Height());
	fText = new BTextView(textFrame, "_input_", textRect,
		B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM, B_WILL_DRAW | B_NAVIGABLE);
	// NULL gives an empty field. SetText() leaves the view unmodified, so the initial text alone
	// causes no commit on focus loss.
	fText->SetText(initialText);
	AddChild(fText);
}


BTextControl::~BTextControl()
{
}


void
BTextControl::SetText(const char* text)
{
	fText->SetText(text);
	fText->ResetModified();
}


const char*
BTextControl::Text() const
{
	return fText->Text();
}


void
BTextControl::SetDivider(float position)
{
	// The divider must be stored before LayoutTextView(), which reads it.
	fDivider = std::max(0.0f, position);
	LayoutTextView();
	Invalidate();
}


float
BTextControl::Divider() const
{
	return fDivider;
}


BTextView*
BTextControl::TextView() const
{
	return fText;
}


void
BTextControl::SetAlignment(alignment label, alignment text)
{
	fLabelAlignment = label;
	fText->SetAlignment(text);
	Invalidate();
}


void
BTextControl::GetAlignment(alignment* label, alignment* text) const
{
	if (label != NULL)
		*label = fLabelAlignment;
	if (text != NULL)
		*text = fText->Alignment();
}


void
BTextControl::SetEnabled(bool enabled)
{
	BControl::SetEnabled(enabled);
	fText->MakeEditable(enabled);
	// Dropping the focus reaches TextViewFocusChanged(), so disabling a field with a pending edit
	// commits that edit.
	if (!enabled && fText->IsFocus())
		fText->MakeFocus(false);
}


void
BTextControl::Draw(BRect)
{
	BRect bounds = Bounds();
	rgb_color panel = ViewColor();

	if (Label()[0] != '\0') {
		BRect labelArea(bounds.left, bounds.top, fDivider - 1, bounds.bottom);
		BPoint baseline = LabelBaseline(labelArea);
		float width = StringWidth(Label());
		// With the divider at 45 and a label 30 wide, right alignment starts at 12 and centring at
		// 7. Left alignment keeps the x from LabelBaseline().
		if (fLabelAlignment == B_ALIGN_RIGHT)
			baseline.x = std::floor(fDivider - 3 - width);
		else if (fLabelAlignment == B_ALIGN_CENTER)
			baseline.x = std::floor((fDivider - width) / 2);
		SetLowColor(panel);
		SetHighColor(IsEnabled() ? ui_color(B_CONTROL_TEXT_COLOR)
								 : tint_color(panel, B_DARKEN_3_TINT));
		DrawString(Label(), baseline);
	}

	// The field sinks into the panel; the focus colours its frame.
	BRect field(fDivider, bounds.top, bounds.right, bounds.bottom);
	if (field.Width() < 2 || field.Height() < 2)
		return;
	if (fText->IsFocus()) {
		SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
		StrokeRect(field);
	} else {
		SetHighColor(tint_color(panel, B_DARKEN_2_TINT));
		StrokeLine(field.LeftBottom(), field.LeftTop());
		StrokeLine(field.LeftTop(), field.RightTop());
		SetHighColor(tint_color(panel, B_LIGHTEN_MAX_TINT));
		// The light lines start one pixel in, so the bottom left and top right corners stay dark.
		StrokeLine(BPoint(field.left + 1, field.bottom), field.RightBottom());
		StrokeLine(field.RightBottom(), BPoint(field.right, field.top + 1));
	}
	// This ring fills the pixel between the frame and the text view, which starts two pixels in.
	SetHighColor(fText->ViewColor());
	StrokeRect(field.InsetByCopy(1, 1));
}


void
BTextControl::MouseDown(BPoint)
{
	if (IsEnabled())
		fText->MakeFocus(true);
}


void
BTextControl::MakeFocus(bool focus)
{
	// Only gaining focus is refused while disabled; giving it up must still work.
	if (focus && !IsEnabled())
		return;
	fText->MakeFocus(focus);
}


void
BTextControl::AttachedToWindow()
{
	BControl::AttachedToWindow();
	LayoutTextView();
}


void
BTextControl::FrameResized(float, float)
{
	Invalidate();
}


void
BTextControl::Commit()
{
	// Cleared before Invoke(), so a focus loss during the call does not commit the same edit
	// again.
	fText->ResetModified();
	Invoke();
}


void
BTextControl::TextViewFocusChanged(bool focused)
{
	Invalidate();
	// After Return has committed, the flag is clear and leaving the field sends nothing more.
	if (!focused && fText->IsModified())
		Commit();
}


void
BTextControl::LayoutTextView()
{
	BRect bounds = Bounds();
	float left = fDivider + kFieldInset;
	// Clamped at zero, so a divider beyond the right edge cannot give the view a negative size.
	float width = std::max(0.0f, bounds.right - kFieldInset - left);
	float height = std::max(0.0f, bounds.Height() - 2 * kFieldInset);
	fText->MoveTo(left, kFieldInset);
	fText->ResizeTo(width, height);
	fText->SetTextRect(BRect(1, 0, std::max(1.0f, width - 1), height));
}
