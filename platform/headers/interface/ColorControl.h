// A colour picker. Its value is a packed colour: (red << 24) |
// (green << 16) | (blue << 8), the low byte ignored. It shows three ramps
// (red, green, blue), each running from 0 to 255 across its pixels with
// the current component marked, and a swatch of the current colour; the
// layout and cell size give the ramps their size. A press in a ramp sets
// that component to the level of the pixel under the pointer and dragging
// keeps setting it; the arrow keys step the component under the keyboard
// cursor by one (Up/Down pick the ramp).
//
// Every change the user makes goes through the virtual SetValue(int32),
// once per distinct new value, so a subclass may invoke on each change;
// the control itself invokes once when the mouse is released after a
// change, and after each key that changed the value.
#ifndef _COLOR_CONTROL_H
#define _COLOR_CONTROL_H

#include <Control.h>

enum color_control_layout {
	B_CELLS_4x64 = 4,
	B_CELLS_8x32 = 8,
	B_CELLS_16x16 = 16,
	B_CELLS_32x8 = 32,
	B_CELLS_64x4 = 64,
};

class BColorControl : public BControl {
public:
	BColorControl(BPoint leftTop, color_control_layout layout, float cellSize,
		const char* name, BMessage* message = NULL, bool useOffscreen = false);
	virtual ~BColorControl();

	virtual void SetValue(int32 value);
	void SetValue(rgb_color color);
	rgb_color ValueAsColor();

	virtual void SetLayout(color_control_layout layout);
	color_control_layout Layout() const;
	virtual void SetCellSize(float size);
	float CellSize() const;

	virtual void GetPreferredSize(float* width, float* height);
	virtual void ResizeToPreferred();

	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit,
		const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);

private:
	// The geometry of the ramps, from layout and cell size.
	int32 RampCells() const;
	float RampWidth() const;
	float RampHeight() const;
	BRect RampFrame(int32 channel) const;
	BRect SwatchFrame() const;
	// The ramp under where, or -1.
	int32 RampAt(BPoint where) const;
	// The component a position along a ramp stands for, one level per
	// pixel, and the column that shows a component.
	uint8 ComponentAt(int32 channel, float x) const;
	float ColumnOf(int32 channel, uint8 component) const;
	// Changes one component through the virtual SetValue, when it differs.
	// True when the value changed.
	bool SetComponent(int32 channel, uint8 component);

	color_control_layout fLayout;
	float fCellSize;
	int32 fTrackedRamp;
	int32 fFocusRamp;
	bool fChangedWhileTracking;
};

#endif // _COLOR_CONTROL_H
