// Bitmaps: their memory layout, bitmaps that hold views, and PNG files
// written from them and read back with libpng.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <png.h>
#include <unistd.h>

#include <Bitmap.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include "PngWriter.h"
#include "ViewTestSupport.h"

using viewtest::Pixel;
using viewtest::PixelAt;

namespace {

// Checks bitmaps from their row layout up to views that paint into them, and the PNG writer by
// reading its files back. Expected pixels are worked out by hand and compared with the bitmap's
// memory or with what libpng decodes. The PNG tests write into a temporary directory of their own,
// so that counting its entries shows whether a write left anything behind. The last test relies on
// the window thread behind a bitmap and takes the bitmap's lock around its access to views and
// pixels.
struct Png {
	bool ok = false;
	png_uint_32 width = 0, height = 0;
	int colorType = -1;
	std::vector<uint8> pixels; // rows packed, channels as stored
	int channels = 0;
};


// Uses libpng's simplified API in two steps, header first and pixels second. If either fails, ok
// stays false.
Png
ReadPng(const std::string& path)
{
	Png result;
	png_image image;
	std::memset(&image, 0, sizeof(image));
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return result;
	result.width = image.width;
	result.height = image.height;
	// Must be read before the next statement replaces the file's format with the one wanted for
	// output.
	result.colorType = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0
		? PNG_COLOR_TYPE_RGBA
		: PNG_COLOR_TYPE_RGB;
	image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? PNG_FORMAT_RGBA
															   : PNG_FORMAT_RGB;
	result.channels = PNG_IMAGE_PIXEL_CHANNELS(image.format);
	// The size follows from the format just chosen: a 3 by 2 image takes 18 bytes as RGB and 24 as
	// RGBA.
	result.pixels.resize(PNG_IMAGE_SIZE(image));
	result.ok = png_image_finish_read(&image, nullptr, result.pixels.data(), 0,
					nullptr)
		!= 0;
	return result;
}


class TempDir {
public:
	TempDir()
	{
		// An array and not a pointer to a literal, because mkdtemp writes the final name into it.
		char pattern[] = "/tmp/bitmap_test.XXXXXX";
		fPath = mkdtemp(pattern);
	}
	~TempDir() { std::filesystem::remove_all(fPath); }
	std::string Path(const char* name) const { return fPath + "/" + name; }
	// Counts the entries directly in the directory, subdirectories included, without descending
	// into them.
	size_t CountFiles() const
	{
		size_t count = 0;
		for (auto& entry : std::filesystem::directory_iterator(fPath)) {
			(void)entry;
			count++;
		}
		return count;
	}

private:
	std::string fPath;
};

} // namespace


TEST(Bitmap, LayoutFollowsBoundsAndColourSpace)
{
	struct Case {
		BRect bounds;
		color_space space;
		int32 bytesPerRow;
		int32 length;
	};
	// Bounds include both edges: 0 to 8 is 9 pixels, so 36 bytes a row, and 0 to 15 is 16 rows. In
	// the last case 5 one-byte pixels are padded to 8, and two rows make 16.
	const Case cases[] = {
		{ BRect(0, 0, 8, 15), B_RGB32, 36, 36 * 16 },
		{ BRect(10, 10, 12, 10), B_RGBA32, 12, 12 },
		// One-byte pixels pad their rows to four bytes.
		{ BRect(0, 0, 4, 1), B_CMAP8, 8, 16 },
	};
	for (const Case& c : cases) {
		BBitmap bitmap(c.bounds, c.space);
		ASSERT_EQ(bitmap.InitCheck(), B_OK);
		EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow);
		EXPECT_EQ(bitmap.BitsLength(), c.length);
		// The second case starts at (10, 10), yet the bitmap's bounds begin at the origin with the
		// width kept.
		EXPECT_EQ(bitmap.Bounds().LeftTop(), BPoint(0, 0));
		EXPECT_EQ(bitmap.Bounds().Width(), c.bounds.Width());
	}

	BBitmap invalid(BRect(0, 0, -1, 5), B_RGB32);
	EXPECT_NE(invalid.InitCheck(), B_OK);
	EXPECT_EQ(invalid.Bits(), nullptr);
	EXPECT_EQ(invalid.BitsLength(), 0);
	// The byte count is far beyond an int32, so the size has to be refused and not wrapped to a
	// small one.
	BBitmap huge(BRect(0, 0, 1e9f, 1e9f), B_RGB32);
	EXPECT_NE(huge.InitCheck(), B_OK);
	BBitmap unknown(BRect(0, 0, 3, 3), (color_space)0x7777);
	EXPECT_NE(unknown.InitCheck(), B_OK);
}


TEST(Bitmap, SetBitsConvertsIndexedColours)
{
	BBitmap bitmap(BRect(0, 0, 1, 1), B_RGBA32);
	// Rows of two indices padded to four bytes.
	const uint8 indices[] = { 0, B_TRANSPARENT_MAGIC_CMAP8, 0xEE, 0xEE, 0, 0,
		0xEE, 0xEE };
	// Index 0 takes its colour from the system table, and the magic index becomes alpha 0. Reading
	// the 0xEE padding as pixels would shift row 1 and spoil the check at (1, 1).
	bitmap.SetBits(indices, sizeof(indices), 0, B_CMAP8);
	rgb_color first = system_colors()->color_list[0];
	EXPECT_EQ(PixelAt(bitmap, 0, 0),
		(Pixel{ first.red, first.green, first.blue, 255 }));
	EXPECT_EQ(PixelAt(bitmap, 1, 0).a, 0);
	EXPECT_EQ(PixelAt(bitmap, 1, 1),
		(Pixel{ first.red, first.green, first.blue, 255 }));

	// Data in the bitmap's own space is copied as it is, never past the
	// end.
	std::vector<uint8> raw(64, 7);
	// The 2 by 2 bitmap holds 16 bytes, so offset 8 is the start of row 1 and only 8 of the 64
	// bytes fit. Row 0 keeps its earlier alpha of 255.
	bitmap.SetBits(raw.data(), (int32)raw.size(), 8, B_RGBA32);
	EXPECT_EQ(PixelAt(bitmap, 0, 1), (Pixel{ 7, 7, 7, 7 }));
	EXPECT_EQ(PixelAt(bitmap, 0, 0).a, 255);
}


TEST(Bitmap, CopyHasItsOwnPixels)
{
	BBitmap source(BRect(0, 0, 2, 2), B_RGB32);
	viewtest::FillBitmap(&source, rgb_color{ 1, 2, 3, 4 });
	BBitmap copy(source);
	ASSERT_EQ(copy.InitCheck(), B_OK);
	EXPECT_NE(copy.Bits(), source.Bits());
	// The last pixel is compared, alpha included, although the colour space is B_RGB32.
	EXPECT_EQ(PixelAt(copy, 2, 2), (Pixel{ 1, 2, 3, 4 }));
}


TEST(PngWriter, WritesRgbAndRgbaThatReadBack)
{
	TempDir dir;
	for (color_space space : { B_RGB32, B_RGBA32 }) {
		BBitmap bitmap(BRect(0, 0, 2, 1), space);
		uint8* bits = (uint8*)bitmap.Bits();
		// Pixel (x, y) gets red 10x + y, green 100, blue 200, alpha 50.
		for (int y = 0; y < 2; y++) {
			for (int x = 0; x < 3; x++) {
				// In memory the channels run blue, green, red, alpha; the PNG has red first, so
				// the writer must swap them.
				uint8* p = bits + y * bitmap.BytesPerRow() + x * 4;
				p[0] = 200;
				p[1] = 100;
				p[2] = (uint8)(10 * x + y);
				p[3] = 50;
			}
		}
		// Both passes use the same name, so the second replaces the first file and one entry
		// remains.
		std::string path = dir.Path("shot.png");
		ASSERT_EQ(BPrivate::WritePng(bitmap, path.c_str()), B_OK);

		Png png = ReadPng(path);
		ASSERT_TRUE(png.ok);
		EXPECT_EQ(png.width, 3u);
		EXPECT_EQ(png.height, 2u);
		bool alpha = space == B_RGBA32;
		EXPECT_EQ(png.colorType,
			alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
		// Pixel (2, 1) is number 1 * 3 + 2 = 5, and its red is 10 * 2 + 1 = 21.
		const uint8* p = png.pixels.data() + (1 * 3 + 2) * png.channels;
		EXPECT_EQ(p[0], 21);
		EXPECT_EQ(p[1], 100);
		EXPECT_EQ(p[2], 200);
		if (alpha) {
			EXPECT_EQ(p[3], 50);
		}
	}
	// Nothing is left beside the file: the temporary was renamed.
	EXPECT_EQ(dir.CountFiles(), 1u);
}


TEST(PngWriter, FailsCleanlyAndKeepsTheOldFile)
{
	TempDir dir;
	BBitmap bitmap(BRect(0, 0, 1, 1), B_RGB32);
	EXPECT_NE(BPrivate::WritePng(bitmap, dir.Path("none/shot.png").c_str()),
		B_OK);
	EXPECT_EQ(BPrivate::WritePng(bitmap, ""), B_BAD_VALUE);
	// A default BRect is empty, with its right and bottom at -1, so this bitmap is invalid.
	BBitmap invalid(BRect(), B_RGB32);
	EXPECT_EQ(BPrivate::WritePng(invalid, dir.Path("x.png").c_str()),
		B_BAD_VALUE);

	// A path that names a directory: the rename fails, the directory and
	// no temporary remain.
	std::filesystem::create_directory(dir.Path("taken"));
	EXPECT_NE(BPrivate::WritePng(bitmap, dir.Path("taken").c_str()), B_OK);
	EXPECT_TRUE(std::filesystem::is_directory(dir.Path("taken")));
	// The one entry is the directory "taken" itself, so the failed writes before it left nothing
	// either.
	EXPECT_EQ(dir.CountFiles(), 1u);
}


namespace {

// A view that, like the meter, starts a runner when it is attached and
// paints on every tick.
class TickingView : public BView {
public:
	TickingView(viewtest::Signal* ticked, viewtest::Signal* gone) :
		BView(BRect(0, 0, 3, 3), "ticking", B_FOLLOW_NONE, B_WILL_DRAW),
		fTicked(ticked),
		fGone(gone)
	{
	}

	~TickingView() override
	{
		// The runner goes first, so no new ticks are sent for a view that is being destroyed.
		delete fRunner;
		fGone->Raise();
	}

	void AttachedToWindow() override
	{
		BMessage tick('tick');
		// Ticks come every 10000 microseconds, and -1 repeats them without end. The messenger
		// needs a view that already belongs to a looper, so this can't be done in the constructor.
		fRunner = new BMessageRunner(BMessenger(this), &tick, 10000, -1);
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != 'tick') {
			BView::MessageReceived(message);
			return;
		}
		SetHighColor(0, 255, 0);
		FillRect(Bounds());
		fTicked->Raise();
	}

private:
	viewtest::Signal* fTicked;
	viewtest::Signal* fGone;
	BMessageRunner* fRunner = nullptr;
};

} // namespace


TEST(Bitmap, ViewsInABitmapGetMessagesAndDrawIntoIt)
{
	// Declared before the bitmap and so destroyed after it, since the view raises gone from its
	// destructor.
	viewtest::Signal ticked, gone;
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 7, 7), B_RGB32, true);
	ASSERT_EQ(bitmap->InitCheck(), B_OK);

	TickingView* view = new TickingView(&ticked, &gone);
	ASSERT_TRUE(bitmap->Lock());
	bitmap->AddChild(view);
	EXPECT_EQ(bitmap->CountChildren(), 1);
	EXPECT_EQ(bitmap->FindView("ticking"), view);
	EXPECT_NE(view->Window(), nullptr);
	// The window's thread needs this lock to handle ticks, so it is released before the wait.
	bitmap->Unlock();

	ASSERT_TRUE(ticked.Wait(2));
	ASSERT_TRUE(bitmap->Lock());
	// The view covers 0 to 3 both ways: (3, 3) is its last pixel, and (4, 4) lies just outside and
	// stays zero.
	EXPECT_EQ(PixelAt(*bitmap, 3, 3), (Pixel{ 0, 255, 0, 255 }));
	EXPECT_EQ(PixelAt(*bitmap, 4, 4), (Pixel{ 0, 0, 0, 0 }));
	bitmap->Unlock();

	// The bitmap takes its window and the view with it.
	bitmap.reset();
	// Read without waiting: the view must be destroyed, once, before reset returns.
	EXPECT_EQ(gone.Count(), 1);
}
