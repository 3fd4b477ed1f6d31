// Boxes: a frame and a label around a group of views.
#include <Box.h>

#include <cmath>

#include <Window.h>

namespace {

// The part of the view's bounds that its parents and its window show. A
// box may reach past its window's edge; its frame goes round what shows,
// so that it stays whole.
BRect
ShownBounds(const BView* view)
{
	BRect shown = view->Bounds();
	BPoint offset(0, 0);
	for (const BView* v = view; v != NULL; v = v->Parent()) {
		offset += v->Frame().LeftTop();
		BRect outer;
		if (v->Parent() != NULL)
			outer = v->Parent()->Bounds();
		else if (v->Window() != NULL)
			outer = v->Window()->Bounds();
		else
			break;
		shown = shown & outer.OffsetByCopy(-offset.x, -offset.y);
	}
	return shown.IsValid() ? shown : view->Bounds();
}

} // namespace


BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
	border_style border) :
	BView(frame, name, resizingMode, flags),
	fHasLabel(false),
	fBorder(border)
{
	rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	SetViewColor(panel);
	SetLowColor(panel);
}


BBox::~BBox()
{
}


void
BBox::SetLabel(const char* label)
{
	fHasLabel = label != NULL;
	fLabel = label != NULL ? label : "";
	Invalidate();
}


const char*
BBox::Label() const
{
	return fHasLabel ? fLabel.c_str() : NULL;
}


void
BBox::SetBorder(border_style border)
{
	if (border == fBorder)
		return;
	fBorder = border;
	Invalidate();
}


border_style
BBox::Border() const
{
	return fBorder;
}


void
BBox::Draw(BRect)
{
	BRect bounds = Bounds();
	font_height height;
	GetFontHeight(&height);
	float ascent = std::ceil(height.ascent);
	bool labelled = fHasLabel && !fLabel.empty();

	// The top line runs through the middle of the label's capitals.
	BRect frame = ShownBounds(this);
	if (labelled)
		frame.top = std::floor(ascent / 2);

	rgb_color panel = ViewColor();
	rgb_color shadow = tint_color(panel, B_DARKEN_2_TINT);
	rgb_color shine = tint_color(panel, B_LIGHTEN_MAX_TINT);
	switch (fBorder) {
		case B_FANCY_BORDER:
		{
			// Etched: a groove of shadow with shine on its lower right.
			BRect inner = frame;
			inner.left += 1;
			inner.top += 1;
			SetHighColor(shine);
			StrokeRect(inner);
			BRect outer = frame;
			outer.right -= 1;
			outer.bottom -= 1;
			SetHighColor(shadow);
			StrokeRect(outer);
			break;
		}
		case B_PLAIN_BORDER:
			SetHighColor(tint_color(panel, B_DARKEN_3_TINT));
			StrokeRect(frame);
			break;
		case B_NO_BORDER:
			break;
	}

	if (!labelled)
		return;
	float width = StringWidth(fLabel.c_str());
	float left = bounds.left + 10;
	BRect gap(left - 2, bounds.top, left + width + 2,
		std::ceil(ascent + height.descent));
	SetHighColor(panel);
	FillRect(gap);
	SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
	SetLowColor(panel);
	DrawString(fLabel.c_str(), BPoint(left, bounds.top + ascent));
}


void
BBox::FrameResized(float, float)
{
	Invalidate();
}
