// The system fonts are real fonts: these measure and draw DejaVu through
// fontconfig and FreeType, as the controls' layout and the renderer do.
#include <Font.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FontEngine.h"

namespace {

float
Width(const char* text, const BFont& font = *be_plain_font)
{
	return font.StringWidth(text);
}


struct Drawn {
	int32 left, top, width, height;
	uint64 coverage; // sum of the alpha values
};


std::vector<Drawn>
Render(const char* text, int32 length, float x, float baselineY,
	const BFont& font = *be_plain_font)
{
	std::vector<Drawn> glyphs;
	BPrivate::FontRenderString(font, text, length, x, baselineY,
		[&](const BPrivate::GlyphCoverage& glyph) {
			Drawn drawn{ glyph.left, glyph.top, glyph.width, glyph.height, 0 };
			for (int32 row = 0; row < glyph.height; row++) {
				for (int32 column = 0; column < glyph.width; column++)
					drawn.coverage += glyph.alpha[row * glyph.pitch + column];
			}
			glyphs.push_back(drawn);
		});
	return glyphs;
}


BFont
Sized(const BFont& font, float size)
{
	BFont sized(font);
	sized.SetSize(size);
	return sized;
}

} // namespace


TEST(FontTest, SystemFontsDescribeDejaVuAtTen)
{
	font_family family;
	font_style style;
	be_plain_font->GetFamilyAndStyle(&family, &style);
	EXPECT_STREQ(family, "DejaVu Sans");
	EXPECT_STREQ(style, "Book");
	// Ten points, a pixel each: the size the platform's layouts expect.
	EXPECT_EQ(be_plain_font->Size(), 10.0f);
	EXPECT_EQ(be_bold_font->Size(), 10.0f);
	EXPECT_EQ(be_plain_font->Face(), B_REGULAR_FACE);
	EXPECT_EQ(be_bold_font->Face(), B_BOLD_FACE);
	be_fixed_font->GetFamilyAndStyle(&family, nullptr);
	EXPECT_STREQ(family, "DejaVu Sans Mono");
	EXPECT_EQ(BFont(), *be_plain_font);
}


TEST(FontTest, PlainFontMeasuresRealAdvances)
{
	float label = Width("Width of icon:");
	// Fourteen characters of a 10 pixel proportional font.
	EXPECT_GT(label, 45.0f);
	EXPECT_LT(label, 95.0f);
	EXPECT_NE(label, std::floor(label)) << "advances are fractional";
	EXPECT_GT(Width("Width of icon: 50"), label);
	EXPECT_GT(Width("W"), Width("i"));

	// No kerning: the parts of a string add up to the whole, exactly.
	EXPECT_EQ(Width("ab"), Width("a") + Width("b"));
	EXPECT_EQ(Width("AV"), Width("A") + Width("V"));
	EXPECT_EQ(Width(""), 0.0f);
	EXPECT_EQ(Width(nullptr), 0.0f);
}


TEST(FontTest, WidthScalesWithSize)
{
	const char* text = "Active color";
	float twelve = Width(text, Sized(*be_plain_font, 12));
	EXPECT_NEAR(Width(text, Sized(*be_plain_font, 24)), 2 * twelve, 0.01f);
	EXPECT_NEAR(Width(text, Sized(*be_plain_font, 6)), twelve / 2, 0.01f);
	EXPECT_NEAR(Width(text, Sized(*be_plain_font, 12.5f)), twelve * 12.5f / 12,
		0.01f);
	EXPECT_NEAR(Width(text), twelve * be_plain_font->Size() / 12, 0.01f);
}


TEST(FontTest, FamilyStyleAndFaceChooseTheFile)
{
	EXPECT_GT(Width("Preferences", *be_bold_font), Width("Preferences"));

	// Only a monospaced file gives thin and wide letters one advance.
	EXPECT_EQ(Width("iiii", *be_fixed_font), Width("MMMM", *be_fixed_font));
	EXPECT_LT(Width("iiii"), Width("MMMM"));

	// A bold face on the plain description finds the bold file.
	BFont bold(be_plain_font);
	bold.SetFace(B_BOLD_FACE);
	EXPECT_EQ(Width("Preferences", bold), Width("Preferences", *be_bold_font));

	// A family that is not installed still measures, with a stand-in.
	BFont unknown;
	EXPECT_EQ(unknown.SetFamilyAndStyle("No Such Family 1234", "Regular"),
		B_OK);
	EXPECT_GT(Width("Preferences", unknown), 0.0f);
}


TEST(FontTest, DescriptionEditing)
{
	BFont font;
	font.SetSize(0);
	EXPECT_EQ(font.Size(), 1.0f);
	font.SetSize(1.0e6f);
	EXPECT_EQ(font.Size(), 1000.0f);
	font.SetSize(NAN);
	EXPECT_EQ(font.Size(), 1000.0f);

	// SetTo copies only what the mask names; a style brings its face.
	font.SetTo(*be_bold_font, B_FONT_SIZE);
	EXPECT_EQ(font.Size(), be_bold_font->Size());
	EXPECT_EQ(font.Face(), B_REGULAR_FACE);
	font.SetTo(*be_bold_font, B_FONT_FAMILY_AND_STYLE);
	EXPECT_EQ(font.Face(), B_BOLD_FACE);
	EXPECT_EQ(font, *be_bold_font);
	font.SetSize(13);
	EXPECT_NE(font, *be_bold_font);
	font.SetTo(*be_plain_font);
	EXPECT_EQ(font, *be_plain_font);

	EXPECT_EQ(font.SetFamilyAndStyle(nullptr, "Oblique"), B_OK);
	EXPECT_EQ(font.Face(), B_ITALIC_FACE);
	EXPECT_EQ(font.SetFamilyAndStyle(nullptr, nullptr), B_BAD_VALUE);

	// A name past the limit is cut whole characters at a time: 62 bytes,
	// then a two-byte letter that no longer fits.
	std::string longName(62, 'x');
	longName += "\xc3\xa9";
	font.SetFamilyAndStyle(longName.c_str(), "Book");
	font_family family;
	font.GetFamilyAndStyle(&family, nullptr);
	EXPECT_EQ(std::string(family), std::string(62, 'x'));
}


TEST(FontTest, HeightsAreSane)
{
	font_height height;
	be_plain_font->GetHeight(&height);
	EXPECT_GT(height.ascent, 8.0f);
	EXPECT_LT(height.ascent, 14.0f);
	EXPECT_GT(height.descent, 1.0f);
	EXPECT_LT(height.descent, 5.0f);
	EXPECT_GE(height.leading, 0.0f);
	EXPECT_GT(height.ascent, height.descent);

	font_height large;
	Sized(*be_plain_font, 2 * be_plain_font->Size()).GetHeight(&large);
	EXPECT_NEAR(large.ascent, 2 * height.ascent, 0.01f);
	EXPECT_NEAR(large.descent, 2 * height.descent, 0.01f);
}


TEST(FontTest, RenderedGlyphLiesOnTheBaselineWithinItsAdvance)
{
	font_height height;
	be_plain_font->GetHeight(&height);
	const float x = 10;
	const float baseline = 30;

	std::vector<Drawn> glyphs = Render("A", 1, x, baseline);
	ASSERT_EQ(glyphs.size(), 1u);
	const Drawn& a = glyphs[0];
	EXPECT_GT(a.coverage, 0u);
	EXPECT_GE(a.left, x - 1);
	EXPECT_LE(a.left + a.width, x + Width("A") + 1);
	EXPECT_GE(a.top, baseline - std::ceil(height.ascent) - 1);
	// A capital stands on the baseline: its bottom row is the one above.
	EXPECT_EQ(a.top + a.height, baseline);
	// Tall enough to be a capital letter at 12 pixels.
	EXPECT_GE(a.height, 7);

	// Whitespace has an advance but nothing to draw.
	EXPECT_TRUE(Render(" ", 1, x, baseline).empty());
}


TEST(FontTest, PenAdvancesByTheMeasuredWidths)
{
	const char* text = "iiiiiiiiii";
	float advance = Width("i");
	std::vector<Drawn> glyphs = Render(text, 10, 0.0f, 20.0f);
	ASSERT_EQ(glyphs.size(), 10u);
	for (size_t i = 0; i < glyphs.size(); i++) {
		EXPECT_NEAR(glyphs[i].left - glyphs[0].left, i * advance, 1.0f)
			<< "glyph " << i;
	}

	// Same text drawn elsewhere is the same pixels, moved.
	std::vector<Drawn> moved = Render(text, 10, 100.0f, 50.0f);
	ASSERT_EQ(moved.size(), glyphs.size());
	EXPECT_EQ(moved[0].left - glyphs[0].left, 100);
	EXPECT_EQ(moved[0].top - glyphs[0].top, 30);
	EXPECT_EQ(moved[0].coverage, glyphs[0].coverage);
}


TEST(FontTest, InvalidUtf8IsSkipped)
{
	struct Case {
		const char* text;
		const char* sameAs; // the valid characters it holds
	} cases[] = {
		{ "a\xff"
		  "b",
			"ab" },
		{ "\x80\x80"
		  "a",
			"a" },        // stray continuation bytes
		{ "a\xc3", "a" }, // a sequence cut by the end
		{ "a\xe2\x82", "a" },
		{ "\xc0\xaf"
		  "b",
			"b" }, // overlong '/'
		{ "\xed\xa0\x80"
		  "b",
			"b" }, // a surrogate
		{ "\xf4\x90\x80\x80"
		  "b",
			"b" }, // past U+10FFFF
		{ "\xe2\x28\xa1"
		  "b",
			"(b" }, // a bad continuation resyncs
	};
	for (const Case& test : cases) {
		EXPECT_EQ(Width(test.text), Width(test.sameAs))
			<< "text of " << strlen(test.text) << " bytes";
		EXPECT_EQ(Render(test.text, strlen(test.text), 0, 20).size(),
			Render(test.sameAs, strlen(test.sameAs), 0, 20).size());
	}

	// A valid letter beyond ASCII measures; cut in half it does not.
	EXPECT_GT(Width("\xc3\xa9"), 0.0f);
	EXPECT_EQ(be_plain_font->StringWidth("\xc3\xa9", 1), 0.0f);
}


TEST(FontTest, LengthLimitsAreRespected)
{
	EXPECT_EQ(be_plain_font->StringWidth("abc", 2), Width("ab"));
	EXPECT_EQ(be_plain_font->StringWidth("ab\0cd", 5), Width("ab"));
	EXPECT_EQ(be_plain_font->StringWidth("abc", 0), 0.0f);
	EXPECT_EQ(be_plain_font->StringWidth("abc", -1), 0.0f);
	EXPECT_EQ(be_plain_font->StringWidth(nullptr, 3), 0.0f);

	// A buffer with no NUL, ending inside a sequence: nothing past its end
	// may be read (the sanitizer build catches a single byte).
	auto bytes = std::make_unique<char[]>(3);
	memcpy(bytes.get(), "ab\xe2", 3);
	EXPECT_EQ(be_plain_font->StringWidth(bytes.get(), 3), Width("ab"));
	EXPECT_EQ(Render(bytes.get(), 3, 0, 20).size(), 2u);
	EXPECT_EQ(Render(bytes.get(), 1, 0, 20).size(), 1u);
}


TEST(FontTest, UnusablePositionsDrawNothing)
{
	EXPECT_TRUE(Render("A", 1, NAN, 20).empty());
	EXPECT_TRUE(Render("A", 1, 0, INFINITY).empty());
	EXPECT_TRUE(Render("A", 1, 1.0e30f, 20).empty());
	EXPECT_TRUE(Render("A", 1, 0, -1.0e30f).empty());
	BPrivate::FontRenderString(*be_plain_font, "A", 1, 0, 0, nullptr);
}


TEST(FontTest, ThreadsMeasureAndDrawAtOnce)
{
	// More sizes than the engine keeps faces for, so that threads also
	// evict faces from under each other.
	const char* text = "Quit About... 0123";
	std::vector<float> expected;
	for (int size = 8; size < 32; size++)
		expected.push_back(Width(text, Sized(*be_plain_font, size)));

	std::vector<std::thread> threads;
	std::vector<int> failures(4, 0);
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < 30; round++) {
				for (int size = 8; size < 32; size++) {
					BFont font = Sized(*be_plain_font, size);
					if (Width(text, font) != expected[size - 8])
						failures[t]++;
					if (Render(text, strlen(text), t, 20, font).empty())
						failures[t]++;
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	for (int t = 0; t < 4; t++)
		EXPECT_EQ(failures[t], 0) << "thread " << t;
}


// In a process of its own, with fontconfig told of no font directory at
// all: nothing may crash, widths are 0, and one line says why.
TEST(FontDeathTest, WithoutAnyFontWidthsAreZeroAndOneLineSaysSo)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			char path[] = "/tmp/font-test-empty-XXXXXX";
			int fd = mkstemp(path);
			const char config[] = "<?xml version=\"1.0\"?>\n"
								  "<fontconfig></fontconfig>\n";
			bool written = fd >= 0
				&& write(fd, config, sizeof(config) - 1)
					== static_cast<ssize_t>(sizeof(config) - 1);
			close(fd);
			setenv("FONTCONFIG_FILE", path, 1);

			float width = Width("Preferences") + Width("Quit", *be_bold_font);
			font_height height;
			be_plain_font->GetHeight(&height);
			size_t drawn = Render("Quit", 4, 0, 20).size();
			unlink(path);
			exit(written && width == 0 && height.ascent == 0 && drawn == 0 ? 0
																		   : 1);
		},
		testing::ExitedWithCode(0),
		// Exactly one line (newlines are literal in the bracket), naming
		// the font that could not be had.
		"^[^\n]*font[^\n]*\n$");
}
