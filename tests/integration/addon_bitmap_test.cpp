// Loads the built add-on as the tray would, puts its view into a bitmap and
// reads back the bar that the kernel's page counts call for.
#include <gtest/gtest.h>

#include <algorithm>

#include <Bitmap.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <View.h>
#include <image.h>

namespace {

typedef BView* (*factory_func)();

struct Pixel {
	uint8 red, green, blue;
	bool operator==(const Pixel&) const = default;
};

Pixel
At(const BBitmap& bitmap, int x, int y)
{
	const uint8* p = (const uint8*)bitmap.Bits() + y * bitmap.BytesPerRow()
		+ x * 4;
	return Pixel{ p[2], p[1], p[0] };
}

std::string
Describe(Pixel p)
{
	return std::to_string(p.red) + "," + std::to_string(p.green) + ","
		+ std::to_string(p.blue) + " ";
}

// Rows 1 to 14 of the default bar as the painting rules give them for the
// kernel's counts right now.
std::string
PredictedColumn()
{
	const Pixel idle{ 32, 32, 64 }, active{ 110, 180, 255 },
		frame{ 32, 32, 32 };
	system_info info;
	EXPECT_EQ(get_system_info(&info), B_OK);
	float usage = (float)((double)info.used_pages / info.max_pages);
	double P = (double)usage * 14;
	int filled = std::min(13, (int)P);
	double frac = P - filled;
	auto blend = [frac](uint8 from, uint8 to) {
		return (uint8)(int)(from + frac * ((double)to - from));
	};
	Pixel blended{ blend(idle.red, active.red), blend(idle.green, active.green),
		blend(idle.blue, active.blue) };
	std::string rows;
	for (int y = 1; y <= 14; y++) {
		if (filled < 1)
			rows += Describe(y <= 13 ? idle : frame);
		else if (y <= 13 - filled)
			rows += Describe(idle);
		else if (y == 14 - filled)
			rows += Describe(blended);
		else
			rows += Describe(active);
	}
	return rows;
}

std::string
PaintedColumn(const BBitmap& bitmap)
{
	std::string rows;
	for (int y = 1; y <= 14; y++)
		rows += Describe(At(bitmap, 4, y));
	return rows;
}

} // namespace


TEST(AddOn, ViewInABitmapPaintsTheMachinesMemory)
{
	image_id image = load_add_on(BUILD_BIN_DIR "/QMView");
	ASSERT_GT(image, 0);
	factory_func factory = NULL;
	ASSERT_EQ(get_image_symbol(image, "instantiate_deskbar_item",
				  B_SYMBOL_TYPE_TEXT, (void**)&factory),
		B_OK);

	BView* view = factory();
	ASSERT_NE(view, nullptr);
	EXPECT_STREQ(view->Name(), "Quillmoss Dud2002");

	{
		BBitmap bitmap(view->Frame(), B_RGB32, true);
		bitmap.Lock();
		bitmap.AddChild(view);
		bitmap.Unlock();

		BMessenger messenger(view);
		ASSERT_TRUE(messenger.IsValid());

		// The meter samples between the two predictions, so its picture is
		// one of them; on a busy machine memory can move across a row
		// boundary between them, or across two, so allow a few tries.
		std::string painted, before, predicted;
		for (int attempt = 0; attempt < 20; attempt++) {
			before = PredictedColumn();
			BMessage tick('puls');
			ASSERT_EQ(messenger.SendMessage(&tick, NULL, B_INFINITE_TIMEOUT),
				B_OK);
			// Locking the window after the send waits until the tick, which
			// was queued before, has been handled... unless the window is
			// busy with an earlier message, so look until it shows.
			for (int wait = 0; wait < 50; wait++) {
				snooze(20000);
				bitmap.Lock();
				painted = PaintedColumn(bitmap);
				bitmap.Unlock();
				if (painted == before)
					break;
			}
			predicted = PredictedColumn();
			if (painted == before || painted == predicted)
				break;
		}
		EXPECT_TRUE(painted == before || painted == predicted)
			<< "painted " << painted << ", predicted " << before << " then "
			<< predicted;
		// The frame ring.
		bitmap.Lock();
		EXPECT_EQ(At(bitmap, 0, 0), (Pixel{ 32, 32, 32 }));
		EXPECT_EQ(At(bitmap, 8, 15), (Pixel{ 32, 32, 32 }));
		bitmap.Unlock();
	}

	// The bitmap took the view with it; only now may the code go.
	EXPECT_EQ(unload_add_on(image), B_OK);
}


TEST(AddOn, RefusesWhatIsNotAnAddOn)
{
	EXPECT_LT(load_add_on(SOURCE_DIR "/README.md"), 0);
	EXPECT_LT(load_add_on(SOURCE_DIR "/no/such/file"), 0);

	image_id image = load_add_on(BUILD_BIN_DIR "/QMView");
	ASSERT_GT(image, 0);
	void* symbol = NULL;
	EXPECT_NE(
		get_image_symbol(image, "no_such_symbol", B_SYMBOL_TYPE_ANY, &symbol),
		B_OK);
	EXPECT_EQ(unload_add_on(image), B_OK);
	EXPECT_NE(unload_add_on(image), B_OK);
}


TEST(AddOn, LoadingAgainGivesTheSameImage)
{
	// Each load still wants its unload; the image stays until the last.
	image_id first = load_add_on(BUILD_BIN_DIR "/QMView");
	image_id second = load_add_on(BUILD_BIN_DIR "/QMView");
	ASSERT_GT(first, 0);
	EXPECT_EQ(second, first);
	EXPECT_EQ(unload_add_on(first), B_OK);
	void* symbol = NULL;
	EXPECT_EQ(get_image_symbol(first, "instantiate_deskbar_item",
				  B_SYMBOL_TYPE_TEXT, &symbol),
		B_OK);
	EXPECT_EQ(unload_add_on(first), B_OK);
	EXPECT_NE(unload_add_on(first), B_OK);
}
