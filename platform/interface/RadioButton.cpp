// Radio buttons: one group per parent view.
#include <RadioButton.h>

#include <algorithm>
#include <cmath>

#include <Window.h>

namespace {

// The circle's diameter, sized to the label's font.
float
MarkSize(const BView* view)
{
	// An ascent of 9.2 gives 10 + 1 = 11; small fonts still get a circle of 8.
	font_height height;
	view->GetFontHeight(&height);
	return std::max(8.0f, std::ceil(height.ascent) + 1);
}

} // namespace


BRadioButton::BRadioButton(BRect frame, const char* name, const char* label,
	BMessage* message, uint32 resizingMode, uint32 flags) :
	BControl(frame, name, label, message, resizingMode, flags),
	fTracking(false),
	fPressed(false)
{
}


BRadioButton::~BRadioButton()
{
}


// Turning a button on turns off the radio buttons that are direct children of the same parent.
// Turning one off leaves the rest alone, so a group may have none on.
void
BRadioButton::SetValue(int32 value)
{
	value = value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF;
	BControl::SetValue(value);
	if (value != B_CONTROL_ON)
		return;

	// Only through the base, so that the group's others turn off without
	// anybody being told.
	BView* parent = Parent();
	if (parent == NULL)
		return;
	for (int32 i = 0; i < parent->CountChildren(); i++) {
		BRadioButton* other = dynamic_cast<BRadioButton*>(parent->ChildAt(i));
		if (other != NULL && other != this)
			other->BControl::SetValue(B_CONTROL_OFF);
	}
}


void
BRadioButton::Draw(BRect)
{
	BRect bounds = Bounds();
	float size = MarkSize(this);
	BPoint baseline = LabelBaseline(bounds);
	font_height height;
	GetFontHeight(&height);

	// The circle sits on the label's line, centred on its capitals.
	float top = std::floor(
		baseline.y - std::ceil(height.ascent) / 2 - size / 2 + 0.5f);
	top = std::max(bounds.top, top);
	// Both edges belong to the rectangle, so left + 1 to left + size spans exactly size pixels.
	BRect circle(bounds.left + 1, top, bounds.left + size, top + size - 1);

	rgb_color base = ui_color(B_CONTROL_BACKGROUND_COLOR);
	rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
	SetHighColor(fPressed ? tint_color(base, B_DARKEN_1_TINT)
						  : tint_color(base, B_LIGHTEN_MAX_TINT));
	FillEllipse(circle);
	SetHighColor(IsEnabled() ? border : tint_color(border, B_LIGHTEN_1_TINT));
	StrokeEllipse(circle);
	if (Value() == B_CONTROL_ON) {
		// With a size of 11 the inset is 2 on each side, which leaves a dot 7 wide.
		BRect dot = circle.InsetByCopy(std::floor(size / 4),
			std::floor(size / 4));
		SetHighColor(IsEnabled() ? ui_color(B_CONTROL_TEXT_COLOR)
								 : tint_color(base, B_DARKEN_2_TINT));
		FillEllipse(dot);
	}

	baseline.x = circle.right + 6;
	SetHighColor(IsEnabled() ? ui_color(B_CONTROL_TEXT_COLOR)
							 : tint_color(base, B_DARKEN_3_TINT));
	DrawString(Label(), baseline);
	DrawFocusMark(baseline, StringWidth(Label()));
}


void
BRadioButton::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	// Tracking lasts from this press until the release; moves and releases without it are ignored.
	// Meanwhile fPressed follows whether the pointer is inside, and the value stays as it was.
	fTracking = true;
	fPressed = ContainsPoint(where);
	Invalidate();
}


void
BRadioButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!fTracking)
		return;
	bool inside = ContainsPoint(where);
	// Redraws only when the pointer crosses the edge, not on each move.
	if (inside != fPressed) {
		fPressed = inside;
		Invalidate();
	}
}


void
BRadioButton::MouseUp(BPoint where)
{
	if (!fTracking)
		return;
	fTracking = false;
	fPressed = false;
	Invalidate();
	// A release outside gives the click up without changing the value.
	if (ContainsPoint(where))
		Select();
}


void
BRadioButton::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes > 0 && IsEnabled()
		&& (bytes[0] == B_SPACE || bytes[0] == B_RETURN)) {
		Select();
		return;
	}
	BControl::KeyDown(bytes, numBytes);
}


void
BRadioButton::Select()
{
	// The value is set before the message goes out, so that whoever handles it finds the group
	// settled. A button that is already on still sends its message.
	SetValue(B_CONTROL_ON);
	Invoke();
}
