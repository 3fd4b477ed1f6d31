// The alert's layout as a pure function of the font: the lines of its text
// hold every row their glyphs touch, at any size, and a new alert opens
// clear of the corners of those already open.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <Font.h>

#include "AlertLayout.h"
#include "FontEngine.h"

namespace {

// The rows that the glyphs of text drawn on baseline cover at all.
void
InkRows(const BFont& font, const std::string& text, float baseline, int32* top,
	int32* bottom)
{
	*top = INT32_MAX;
	*bottom = INT32_MIN;
	BPrivate::FontRenderString(font, text.data(), (int32)text.size(), 0,
		baseline, [&](const BPrivate::GlyphCoverage& glyph) {
			for (int32 row = 0; row < glyph.height; row++) {
				for (int32 column = 0; column < glyph.width; column++) {
					if (glyph.alpha[row * glyph.pitch + column] == 0)
						continue;
					*top = std::min(*top, glyph.top + row);
					*bottom = std::max(*bottom, glyph.top + row);
				}
			}
		});
}

} // namespace


TEST(AlertLayout, EveryLineHoldsItsAscendersAndDescendersAtAnySize)
{
	// Tall letters and marks, and letters that reach below the line.
	const std::string text
		= "Quillmoss Rovoreve 2002 [fbdhkl]\n\n"
		  "gjpqy (by hand) |\nA memory meter for the desktop tray";
	for (float size = 8; size <= 24; size += 0.5f) {
		SCOPED_TRACE(size);
		BFont font(be_plain_font);
		font.SetSize(size);
		BPrivate::AlertTextLayout layout = BPrivate::LayOutAlertText(font, text,
			1000);
		ASSERT_EQ(layout.lines.size(), 4u);
		EXPECT_EQ(layout.height, layout.lines.size() * layout.lineHeight);
		int32 previousBottom = -1;
		for (size_t i = 0; i < layout.lines.size(); i++) {
			if (layout.lines[i].empty())
				continue;
			int32 top, bottom;
			InkRows(font, layout.lines[i], layout.Baseline(i), &top, &bottom);
			EXPECT_GT(top, previousBottom) << "line " << i
										   << " runs into "
											  "the one above";
			EXPECT_GE(top, 0) << "line " << i;
			EXPECT_LT(bottom, layout.height) << "line " << i << " is cut";
			previousBottom = bottom;
		}
	}
}


TEST(AlertLayout, WrapsLongLinesAndKeepsEmptyOnes)
{
	const BFont& font = *be_plain_font;
	BPrivate::AlertTextLayout layout = BPrivate::LayOutAlertText(font,
		"one two three four\n\n" + std::string(40, 'm'),
		font.StringWidth("one two three"));
	std::vector<std::string> expected = { "one two three", "four", "" };
	ASSERT_GE(layout.lines.size(), 5u);
	EXPECT_EQ(std::vector<std::string>(layout.lines.begin(),
				  layout.lines.begin() + 3),
		expected);
	std::string joined;
	for (size_t i = 3; i < layout.lines.size(); i++) {
		EXPECT_LE(font.StringWidth(layout.lines[i].c_str()),
			font.StringWidth("one two three"));
		joined += layout.lines[i];
	}
	EXPECT_EQ(joined, std::string(40, 'm'));
}


TEST(AlertLayout, NewAlertsOpenDownAndRightOfOpenOnes)
{
	const BRect screen(0, 0, 999, 799);
	const BPoint centre(400, 350); // a 200 by 100 alert, centred
	struct Case {
		std::vector<BPoint> open;
		BPoint expected;
	};
	const Case cases[] = {
		{ {}, centre },
		{ { BPoint(10, 10) }, centre },
		{ { centre }, centre + BPoint(20, 20) },
		{ { centre + BPoint(20, 20), centre }, centre + BPoint(40, 40) },
		// A gap left by one that closed is taken again.
		{ { centre + BPoint(20, 20) }, centre },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.open.size());
		EXPECT_EQ(BPrivate::PlaceAlert(screen, 200, 100, c.open), c.expected);
	}

	// Near the screen's edge the next one starts over at its top left,
	// on a screen that does not start at (0, 0) as well.
	const BRect small(100, 50, 339, 189);
	BPoint first = BPrivate::PlaceAlert(small, 200, 100, {});
	EXPECT_EQ(first, BPoint(120, 70));
	BPoint second = BPrivate::PlaceAlert(small, 200, 100, { first });
	EXPECT_EQ(second, BPoint(140, 90));
	EXPECT_EQ(BPrivate::PlaceAlert(small, 200, 100, { first, second }),
		BPoint(100, 50));
}
