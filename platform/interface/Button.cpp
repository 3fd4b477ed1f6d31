// Push buttons.
#include <Button.h>

#include <cmath>

#include <Message.h>
#include <Window.h>

namespace {

// How high capitals stand, as a part of the ascent, in the fonts the
// platform uses for its controls.
const float kCapitalsOfAscent = 0.78f;

} // namespace


BButton::BButton(BRect frame, const char* name, const char* label,
	BMessage* message, uint32 resizingMode, uint32 flags) :
	BControl(frame, name, label, message, resizingMode, flags),
	fTracking(false),
	fPressed(false),
	fDefault(false)
{
}


BButton::~BButton()
{
	if (fDefault && Window() != NULL && Window()->DefaultButton() == this)
		Window()->SetDefaultButton(NULL);
}


void
BButton::AttachedToWindow()
{
	BControl::AttachedToWindow();
	// Made the default before it had a window: tell the window now.
	if (fDefault && Window()->DefaultButton() != this) {
		fDefault = false;
		MakeDefault(true);
	}
}


void
BButton::Draw(BRect)
{
	BRect bounds = Bounds();
	rgb_color base = ui_color(B_CONTROL_BACKGROUND_COLOR);
	rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
	bool down = fPressed || Value() == B_CONTROL_ON;

	BRect face = bounds;
	if (fDefault) {
		// The default button wears a heavier outer frame.
		SetHighColor(tint_color(border, B_DARKEN_2_TINT));
		StrokeRect(face);
		face.InsetBy(1, 1);
	}
	SetHighColor(IsEnabled() ? border : tint_color(border, B_LIGHTEN_1_TINT));
	StrokeRect(face);
	face.InsetBy(1, 1);

	// The bevel: light top-left and dark bottom-right when up, the other
	// way round while pressed.
	rgb_color fill = down ? tint_color(base, B_DARKEN_2_TINT)
						  : tint_color(base, B_LIGHTEN_1_TINT);
	rgb_color light = down ? tint_color(base, B_DARKEN_3_TINT)
						   : tint_color(base, B_LIGHTEN_MAX_TINT);
	rgb_color dark = down ? tint_color(base, B_DARKEN_1_TINT)
						  : tint_color(base, B_DARKEN_2_TINT);
	SetHighColor(fill);
	FillRect(face);
	if (face.Width() >= 2 && face.Height() >= 2) {
		SetHighColor(light);
		StrokeLine(face.LeftBottom(), face.LeftTop());
		StrokeLine(face.LeftTop(), face.RightTop());
		SetHighColor(dark);
		StrokeLine(BPoint(face.left + 1, face.bottom), face.RightBottom());
		StrokeLine(face.RightBottom(), BPoint(face.right, face.top + 1));
	}

	// The label's capitals sit in the middle of the face: a label has
	// capitals far more often than descenders, and a button as low as the
	// text itself still looks even.
	float width = StringWidth(Label());
	font_height height;
	GetFontHeight(&height);
	float capitals = std::round(height.ascent * kCapitalsOfAscent);
	BRect inner = face.InsetByCopy(1, 1);
	BPoint baseline(std::floor((bounds.Width() + 1 - width) / 2),
		std::floor(inner.top + (inner.Height() + 1 + capitals) / 2));
	if (down)
		baseline += BPoint(1, 1);
	SetLowColor(fill);
	rgb_color text = ui_color(B_CONTROL_TEXT_COLOR);
	SetHighColor(IsEnabled() ? text : tint_color(base, B_DARKEN_3_TINT));
	DrawString(Label(), baseline);
	DrawFocusMark(baseline, width);
	SetLowColor(ViewColor());
}


void
BButton::MouseDown(BPoint where)
{
	if (!IsEnabled() || fTracking)
		return;
	// Only the primary button presses it.
	BPoint point;
	uint32 buttons = B_PRIMARY_MOUSE_BUTTON;
	if (Window() != NULL && Window()->CurrentMessage() != NULL)
		GetMouse(&point, &buttons, true);
	if ((buttons & B_PRIMARY_MOUSE_BUTTON) == 0)
		return;
	fTracking = true;
	SetPressed(ContainsPoint(where));
}


void
BButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (fTracking)
		SetPressed(ContainsPoint(where));
}


void
BButton::MouseUp(BPoint where)
{
	if (!fTracking)
		return;
	fTracking = false;
	SetPressed(false);
	if (ContainsPoint(where))
		Invoke();
}


void
BButton::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes > 0 && IsEnabled()
		&& (bytes[0] == B_SPACE || bytes[0] == B_RETURN)) {
		Invoke();
		return;
	}
	BControl::KeyDown(bytes, numBytes);
}


void
BButton::MakeDefault(bool isDefault)
{
	if (isDefault == fDefault)
		return;
	fDefault = isDefault;
	BWindow* window = Window();
	if (window != NULL) {
		if (isDefault) {
			BButton* previous = window->DefaultButton();
			window->SetDefaultButton(this);
			if (previous != NULL && previous != this)
				previous->MakeDefault(false);
		} else if (window->DefaultButton() == this)
			window->SetDefaultButton(NULL);
	}
	Invalidate();
}


bool
BButton::IsDefault() const
{
	return fDefault;
}


void
BButton::SetPressed(bool pressed)
{
	if (pressed == fPressed)
		return;
	fPressed = pressed;
	// At once, so that the press shows while it is held.
	Invalidate();
	if (Window() != NULL)
		Window()->UpdateIfNeeded();
}
