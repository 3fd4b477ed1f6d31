// A box: a frame around a group of views, the label interrupting its top
// line. Fancy borders are etched (a shadow line with a shine line beside
// it), plain ones a single line. Its view colour is the panel colour.
#ifndef _BOX_H
#define _BOX_H

#include <string>

#include <View.h>

class BBox : public BView {
public:
	BBox(BRect frame, const char* name = NULL,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
		border_style border = B_FANCY_BORDER);
	virtual ~BBox();

	virtual void SetLabel(const char* label);
	const char* Label() const;
	virtual void SetBorder(border_style border);
	border_style Border() const;

	virtual void Draw(BRect updateRect);
	virtual void FrameResized(float newWidth, float newHeight);

private:
	std::string fLabel;
	bool fHasLabel;
	border_style fBorder;
};

#endif // _BOX_H
