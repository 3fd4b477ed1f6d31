// A window on a display of scale 2 (off screen, QM_SCALE=2): its backing
// has two pixels to each unit, fills come out as 2x2 blocks of the unit
// picture, and text is rendered at twice the size rather than enlarged.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <Bitmap.h>
#include <Font.h>
#include <View.h>
#include <Window.h>

#include "Display.h"
#include "ViewTestSupport.h"

using viewtest::Pixel;
using viewtest::PixelAt;

namespace {

// Before anything makes the process's display.
const bool kScaleSet = setenv("QM_DISPLAY", "headless", 1) == 0
	&& setenv("QM_SCALE", "2", 1) == 0;

const BPoint kText(4, 20);
const BRect kFill(1, 1, 10, 6);


// A fill and a word, drawn `factor` times as large as asked.
class Sample : public BView {
public:
	Sample(BRect frame, float factor) :
		BView(frame, "sample", B_FOLLOW_NONE, B_WILL_DRAW),
		fFactor(factor)
	{
		SetViewColor(255, 255, 255);
	}

	void Draw(BRect) override
	{
		SetHighColor(255, 255, 255);
		FillRect(Bounds());
		SetHighColor(0, 0, 200);
		FillRect(BRect(kFill.left * fFactor, kFill.top * fFactor,
			(kFill.right + 1) * fFactor - 1, (kFill.bottom + 1) * fFactor - 1));
		BFont font(be_plain_font);
		font.SetSize(be_plain_font->Size() * fFactor);
		SetFont(&font);
		SetHighColor(0, 0, 0);
		DrawString("Quit", BPoint(kText.x * fFactor, kText.y * fFactor));
	}

private:
	float fFactor;
};


// What a view of that factor draws into a bitmap of its own (which, not
// being a window on the display, has one pixel to each unit).
std::unique_ptr<BBitmap>
DrawnAlone(BRect bounds, float factor)
{
	auto bitmap = std::make_unique<BBitmap>(bounds, B_RGB32, true);
	Sample* view = new Sample(bounds, factor);
	bitmap->Lock();
	bitmap->AddChild(view);
	view->Draw(bounds);
	view->Sync();
	bitmap->Unlock();
	return bitmap;
}


TEST(ScaledWindowTest, DrawsEachUnitAsTwoPixelsAndTextAtTwiceTheSize)
{
	ASSERT_TRUE(kScaleSet);
	ASSERT_EQ(BPrivate::Display::Default().Scale(), 2);

	const BRect bounds(0, 0, 59, 29);
	BWindow* window = new BWindow(bounds.OffsetByCopy(100, 100), "scaled",
		B_TITLED_WINDOW, 0);
	window->AddChild(new Sample(bounds, 1));
	window->Show();
	ASSERT_TRUE(window->Lock());
	window->UpdateIfNeeded();
	// Programs see units; the pixels are twice as many each way.
	EXPECT_EQ(window->Bounds(), bounds);
	const BBitmap* backing = window->Backing();
	ASSERT_NE(backing, nullptr);
	EXPECT_EQ(backing->Bounds(), BRect(0, 0, 119, 59));

	std::unique_ptr<BBitmap> unit = DrawnAlone(bounds, 1);
	std::unique_ptr<BBitmap> large = DrawnAlone(BRect(0, 0, 119, 59), 2);

	bool unevenBlock = false;
	for (int y = 0; y < 60; y++) {
		for (int x = 0; x < 120; x++) {
			Pixel pixel = PixelAt(*backing, x, y);
			// Exactly what the view draws at twice the size: glyphs of
			// the doubled font, fills of doubled rectangles.
			ASSERT_EQ(pixel, PixelAt(*large, x, y))
				<< "at (" << x << ", " << y << ")";
			if (x / 2 <= kFill.right + 1 && y / 2 <= kFill.bottom + 1) {
				// The fill's units are 2x2 blocks of the unit picture.
				ASSERT_EQ(pixel, PixelAt(*unit, x / 2, y / 2))
					<< "at (" << x << ", " << y << ")";
			}
			if (!(pixel == PixelAt(*backing, x & ~1, y & ~1)))
				unevenBlock = true;
		}
	}
	// Not the 1x glyphs enlarged, which would be all 2x2 blocks.
	EXPECT_TRUE(unevenBlock);
	window->Quit();
}

} // namespace
