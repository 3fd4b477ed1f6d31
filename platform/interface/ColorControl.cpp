// The colour picker: three ramps of cells and a swatch.
//
// Geometry, for C columns and R rows of cells of size S: a one-pixel frame
// around the ramps, which together take C * S by R * S pixels (each ramp a
// third of the height, one cell per column), then a gap and a square
// swatch as high as the framed ramps. For B_CELLS_32x8 at 6 that is 250 by
// 50 pixels.
#include <ColorControl.h>

#include <algorithm>
#include <cmath>

#include <Window.h>

namespace {

const float kFrame = 1;
const float kSwatchGap = 6;
const int32 kChannels = 3;

// Bits of each channel in a packed colour.
const int kShift[kChannels] = { 24, 16, 8 };


uint8
Component(int32 value, int32 channel)
{
	return uint8((uint32(value) >> kShift[channel]) & 0xff);
}


int32
WithComponent(int32 value, int32 channel, uint8 component)
{
	uint32 packed = uint32(value) & ~(0xffu << kShift[channel]);
	packed |= uint32(component) << kShift[channel];
	return int32(packed);
}


int32
Pack(rgb_color color)
{
	return int32((uint32(color.red) << 24) | (uint32(color.green) << 16)
		| (uint32(color.blue) << 8));
}

} // namespace


BColorControl::BColorControl(BPoint leftTop, color_control_layout layout,
	float cellSize, const char* name, BMessage* message, bool) :
	BControl(BRect(leftTop, leftTop), name, NULL, message,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
	fLayout(layout),
	fCellSize(std::max(1.0f, std::floor(cellSize))),
	fTrackedRamp(-1),
	fFocusRamp(0),
	fChangedWhileTracking(false)
{
	// Everything is drawn into the window's backing bitmap already, so an
	// off-screen buffer of our own would gain nothing.
	ResizeToPreferred();
}


BColorControl::~BColorControl()
{
}


void
BColorControl::SetValue(int32 value)
{
	BControl::SetValue(int32(uint32(value) & 0xffffff00u));
}


void
BColorControl::SetValue(rgb_color color)
{
	SetValue(Pack(color));
}


rgb_color
BColorControl::ValueAsColor()
{
	int32 value = Value();
	return rgb_color{ Component(value, 0), Component(value, 1),
		Component(value, 2), 255 };
}


void
BColorControl::SetLayout(color_control_layout layout)
{
	fLayout = layout;
	ResizeToPreferred();
	Invalidate();
}


color_control_layout
BColorControl::Layout() const
{
	return fLayout;
}


void
BColorControl::SetCellSize(float size)
{
	fCellSize = std::max(1.0f, std::floor(size));
	ResizeToPreferred();
	Invalidate();
}


float
BColorControl::CellSize() const
{
	return fCellSize;
}


void
BColorControl::GetPreferredSize(float* width, float* height)
{
	float framedHeight = RampHeight() + 2 * kFrame;
	float swatch = SwatchFrame().Width() + 1;
	if (width != NULL)
		*width = RampWidth() + 2 * kFrame + kSwatchGap + swatch - 1;
	if (height != NULL)
		*height = framedHeight - 1;
}


void
BColorControl::ResizeToPreferred()
{
	float width, height;
	GetPreferredSize(&width, &height);
	ResizeTo(width, height);
}


// #pragma mark - Drawing


void
BColorControl::Draw(BRect)
{
	rgb_color panel = ViewColor();
	BRect framed(0, 0, RampWidth() + 2 * kFrame - 1,
		RampHeight() + 2 * kFrame - 1);
	SetHighColor(tint_color(panel, B_DARKEN_3_TINT));
	StrokeRect(framed);

	int32 value = Value();
	for (int32 channel = 0; channel < kChannels; channel++) {
		BRect ramp = RampFrame(channel);
		// A column per level the ramp can tell apart: the colour under
		// each pixel is the one a click there gives.
		for (float x = ramp.left; x <= ramp.right; x++) {
			uint8 level = ComponentAt(channel, x);
			rgb_color color = { 0, 0, 0, 255 };
			if (channel == 0)
				color.red = level;
			else if (channel == 1)
				color.green = level;
			else
				color.blue = level;
			SetHighColor(color);
			StrokeLine(BPoint(x, ramp.top), BPoint(x, ramp.bottom));
		}
		// The current component: a cell-wide mark centred on its column,
		// dark inside light, so that it shows on the black end and on the
		// bright one.
		// At the ends it stays whole, inside the ramp.
		float column = ColumnOf(channel, Component(value, channel));
		float left = std::clamp(column - std::floor(fCellSize / 2), ramp.left,
			std::max(ramp.left, ramp.right - fCellSize + 1));
		BRect mark(left, ramp.top, std::min(ramp.right, left + fCellSize - 1),
			ramp.bottom);
		SetHighColor(255, 255, 255);
		StrokeRect(mark);
		if (mark.Width() >= 2 && mark.Height() >= 2) {
			SetHighColor(0, 0, 0);
			StrokeRect(mark.InsetByCopy(1, 1));
		}
		if (IsFocus() && channel == fFocusRamp) {
			SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
			StrokeLine(BPoint(ramp.left, ramp.bottom),
				BPoint(ramp.right, ramp.bottom));
		}
	}

	BRect swatch = SwatchFrame();
	SetHighColor(tint_color(panel, B_DARKEN_3_TINT));
	StrokeRect(swatch);
	SetHighColor(ValueAsColor());
	FillRect(swatch.InsetByCopy(1, 1));
}


// #pragma mark - Events


void
BColorControl::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	int32 ramp = RampAt(where);
	if (ramp < 0)
		return;
	fTrackedRamp = ramp;
	if (fFocusRamp != ramp) {
		fFocusRamp = ramp;
		Invalidate();
	}
	MakeFocus(true);
	fChangedWhileTracking = SetComponent(ramp, ComponentAt(ramp, where.x));
}


void
BColorControl::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (fTrackedRamp < 0)
		return;
	if (SetComponent(fTrackedRamp, ComponentAt(fTrackedRamp, where.x)))
		fChangedWhileTracking = true;
}


void
BColorControl::MouseUp(BPoint where)
{
	if (fTrackedRamp < 0)
		return;
	if (SetComponent(fTrackedRamp, ComponentAt(fTrackedRamp, where.x)))
		fChangedWhileTracking = true;
	fTrackedRamp = -1;
	if (fChangedWhileTracking)
		Invoke();
	fChangedWhileTracking = false;
}


void
BColorControl::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes <= 0 || !IsEnabled()) {
		BControl::KeyDown(bytes, numBytes);
		return;
	}
	uint8 component = Component(Value(), fFocusRamp);
	switch (bytes[0]) {
		case B_UP_ARROW:
			fFocusRamp = (fFocusRamp + kChannels - 1) % kChannels;
			Invalidate();
			break;
		case B_DOWN_ARROW:
			fFocusRamp = (fFocusRamp + 1) % kChannels;
			Invalidate();
			break;
		case B_LEFT_ARROW:
			if (component > 0 && SetComponent(fFocusRamp, component - 1))
				Invoke();
			break;
		case B_RIGHT_ARROW:
			if (component < 255 && SetComponent(fFocusRamp, component + 1))
				Invoke();
			break;
		default:
			BControl::KeyDown(bytes, numBytes);
			break;
	}
}


// #pragma mark - Geometry


int32
BColorControl::RampCells() const
{
	return std::clamp(int32(fLayout), int32(1), int32(256));
}


float
BColorControl::RampWidth() const
{
	return RampCells() * fCellSize;
}


float
BColorControl::RampHeight() const
{
	int32 rows = 256 / RampCells();
	// Each ramp needs a row of pixels at least for its cells and mark.
	return std::max(float(rows) * fCellSize, float(kChannels * 3));
}


BRect
BColorControl::RampFrame(int32 channel) const
{
	float band = std::floor(RampHeight() / kChannels);
	float top = kFrame + channel * band;
	float bottom = channel == kChannels - 1 ? kFrame + RampHeight() - 1
											: top + band - 1;
	return BRect(kFrame, top, kFrame + RampWidth() - 1, bottom);
}


BRect
BColorControl::SwatchFrame() const
{
	float framedHeight = RampHeight() + 2 * kFrame;
	float side = std::min(framedHeight,
		std::max(24.0f, std::floor(RampWidth() / 3)));
	float left = RampWidth() + 2 * kFrame + kSwatchGap;
	return BRect(left, 0, left + side - 1, side - 1);
}


int32
BColorControl::RampAt(BPoint where) const
{
	for (int32 channel = 0; channel < kChannels; channel++) {
		BRect ramp = RampFrame(channel);
		// Half-open in x so that the right edge maps to the last cell.
		if (where.x >= ramp.left && where.x < ramp.right + 1
			&& where.y >= ramp.top && where.y < ramp.bottom + 1)
			return channel;
	}
	return -1;
}


// Every pixel of a ramp is a level: the first 0, the last 255, and those
// between spread evenly, so that a drag sets the component as finely as
// the pointer moves.
uint8
BColorControl::ComponentAt(int32 channel, float x) const
{
	BRect ramp = RampFrame(channel);
	float last = ramp.right - ramp.left;
	if (last < 1)
		return 255;
	float offset = std::floor(x - ramp.left);
	if (!std::isfinite(offset))
		return 0;
	offset = std::clamp(offset, 0.0f, last);
	return uint8(std::lround(offset * 255 / last));
}


float
BColorControl::ColumnOf(int32 channel, uint8 component) const
{
	BRect ramp = RampFrame(channel);
	float last = ramp.right - ramp.left;
	return ramp.left + std::round(component * last / 255);
}


bool
BColorControl::SetComponent(int32 channel, uint8 component)
{
	int32 value = Value();
	if (Component(value, channel) == component)
		return false;
	SetValue(WithComponent(value, channel, component));
	return true;
}
