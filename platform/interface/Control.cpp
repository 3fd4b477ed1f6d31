// Controls: a label, a value and an invoker that defaults to the window.
#include <Control.h>

#include <cmath>

#include <Message.h>
#include <OS.h>
#include <Window.h>


// The panel colours set here hold until AttachedToWindow takes over the parent's. No target is set
// yet.
BControl::BControl(BRect frame, const char* name, const char* label,
	BMessage* message, uint32 resizingMode, uint32 flags) :
	BView(frame, name, resizingMode, flags),
	BInvoker(message, NULL, NULL),
	fLabel(label != NULL ? label : ""),
	fValue(B_CONTROL_OFF),
	fEnabled(true)
{
	rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	SetViewColor(panel);
	SetLowColor(panel);
	SetHighColor(ui_color(B_CONTROL_TEXT_COLOR));
}


BControl::~BControl()
{
}


void
BControl::SetLabel(const char* label)
{
	std::string text = label != NULL ? label : "";
	if (text == fLabel)
		return;
	fLabel = text;
	Invalidate();
}


const char*
BControl::Label() const
{
	return fLabel.c_str();
}


void
BControl::SetValue(int32 value)
{
	// Setting the value it already has costs no redraw. Setting a value never invokes; that is
	// left to the caller.
	if (value == fValue)
		return;
	fValue = value;
	Invalidate();
}


int32
BControl::Value() const
{
	return fValue;
}


void
BControl::SetEnabled(bool enabled)
{
	if (enabled == fEnabled)
		return;
	fEnabled = enabled;
	// BView's version is enough here, as the Invalidate below redraws the control in any case.
	if (!enabled && IsFocus())
		BView::MakeFocus(false);
	Invalidate();
}


bool
BControl::IsEnabled() const
{
	return fEnabled;
}


status_t
BControl::Invoke(BMessage* message)
{
	if (message == NULL)
		message = Message();
	if (message == NULL)
		return B_BAD_VALUE;

	// The default target follows the control into whatever window holds
	// it at the time of the invocation.
	if (!Messenger().IsValid() && Window() != NULL)
		SetTarget(Window());

	// The fields go into a copy. Added to the stored message itself, they would pile up with every
	// invocation.
	BMessage copy(*message);
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", this);
	copy.AddInt32("be:value", fValue);
	return BInvoker::Invoke(&copy);
}


void
BControl::AttachedToWindow()
{
	BView* parent = Parent();
	if (parent != NULL) {
		// A parent with a transparent view colour has nothing to lend, so the constructor's panel
		// colour stays.
		rgb_color color = parent->ViewColor();
		if (color != B_TRANSPARENT_COLOR) {
			SetViewColor(color);
			SetLowColor(color);
		}
	}
	if (!Messenger().IsValid())
		SetTarget(Window());
	BView::AttachedToWindow();
}


void
BControl::MakeFocus(bool focus)
{
	// A disabled control refuses the focus but can still give it up.
	if (focus && !fEnabled)
		return;
	bool was = IsFocus();
	BView::MakeFocus(focus);
	if (was != IsFocus())
		Invalidate();
}


BPoint
BControl::LabelBaseline(BRect rect) const
{
	font_height height;
	GetFontHeight(&height);
	// Centres the line of text in the rectangle, which covers Height() + 1 rows. With ascent 9.3,
	// descent 2.2 and 20 rows from top 0, the text takes 12 rows, 4 stay free above it, and the
	// baseline is floor(4 + 9.3) = 13.
	float textHeight = std::ceil(height.ascent + height.descent);
	float y = std::floor(
		rect.top + (rect.Height() + 1 - textHeight) / 2 + height.ascent);
	return BPoint(rect.left, y);
}


void
BControl::DrawFocusMark(BPoint baseline, float width)
{
	if (!IsFocus())
		return;
	SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	float y = baseline.y + 1;
	StrokeLine(BPoint(baseline.x, y), BPoint(baseline.x + width, y));
}


bool
BControl::ContainsPoint(BPoint where) const
{
	return Bounds().Contains(where);
}
