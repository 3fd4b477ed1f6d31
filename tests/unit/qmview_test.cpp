// The meter view: its factory, archive, settings messages and ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Archivable.h>
#include <Bitmap.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <View.h>

#include "LooperClock.h"
#include "QMView.h"
#include "Wait.h"

extern "C" BView* instantiate_deskbar_item();

namespace {

struct Colors {
	int r, g, b;
	bool operator==(const Colors&) const = default;
};

std::ostream&
operator<<(std::ostream& out, const Colors& c)
{
	return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

int8
Int8Field(const BMessage& archive, const char* name)
{
	int8 value = 0;
	EXPECT_EQ(archive.FindInt8(name, &value), B_OK) << name;
	return value;
}

// The three colours as the archive holds them, frame / idle / active.
std::vector<Colors>
ArchivedColors(BView* view)
{
	BMessage archive;
	EXPECT_EQ(view->Archive(&archive), B_OK);
	auto get = [&](const char* prefix) {
		std::string p(prefix);
		return Colors{ (uint8)Int8Field(archive, (p + "Red").c_str()),
			(uint8)Int8Field(archive, (p + "Green").c_str()),
			(uint8)Int8Field(archive, (p + "Blue").c_str()) };
	};
	return { get("frame"), get("idle"), get("active") };
}

const std::vector<Colors> kDefaults = { { 32, 32, 32 }, { 32, 32, 64 },
	{ 110, 180, 255 } };

} // namespace


TEST(QMView, FactoryBuildsTheDefaultMeter)
{
	std::unique_ptr<BView> view(instantiate_deskbar_item());
	ASSERT_NE(view, nullptr);
	EXPECT_STREQ(view->Name(), "Quillmoss Dud2002");
	EXPECT_EQ(view->Frame(), BRect(0, 0, 8, 15));
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 8, 15));
	EXPECT_EQ(view->ResizingMode(), 0x1234u);
	EXPECT_EQ(view->Flags(), 0x34000000u);
	rgb_color viewColor = view->ViewColor();
	EXPECT_EQ(Colors({ viewColor.red, viewColor.green, viewColor.blue }),
		Colors({ 32, 32, 32 }));
	EXPECT_EQ(ArchivedColors(view.get()), kDefaults);
	EXPECT_EQ(view->Window(), nullptr);
}


TEST(QMView, ArchiveEndsWithClassAndNineComponents)
{
	std::unique_ptr<BView> view(instantiate_deskbar_item());
	BMessage archive;
	ASSERT_EQ(view->Archive(&archive), B_OK);

	// The meter's own fields come after whatever the base wrote.
	const char* expected[] = { "frameRed", "frameGreen", "frameBlue", "idleRed",
		"idleGreen", "idleBlue", "activeRed", "activeGreen", "activeBlue" };
	const int8 values[] = { 32, 32, 32, 32, 32, 64, 110, -76, -1 };
	int32 fields = archive.CountNames(B_ANY_TYPE);
	ASSERT_GE(fields, 10);
	for (int i = 0; i < 9; i++) {
		char* name;
		type_code type;
		int32 count;
		ASSERT_EQ(
			archive.GetInfo(B_ANY_TYPE, fields - 9 + i, &name, &type, &count),
			B_OK);
		EXPECT_STREQ(name, expected[i]);
		EXPECT_EQ(type, (type_code)B_INT8_TYPE);
		EXPECT_EQ(count, 1);
		EXPECT_EQ(Int8Field(archive, expected[i]), values[i]);
	}

	type_code type;
	int32 count;
	ASSERT_EQ(archive.GetInfo("class", &type, &count), B_OK);
	const char* last = nullptr;
	ASSERT_EQ(archive.FindString("class", count - 1, &last), B_OK);
	EXPECT_STREQ(last, "QMView");
}


TEST(QMView, ArchiveRoundTripKeepsColoursNameAndFrame)
{
	std::unique_ptr<BView> view(instantiate_deskbar_item());
	BMessage colors(MSG_COLOR_CHANGED);
	colors.AddInt32("active_color", (int32)0xC8E6FA00);
	colors.AddInt32("idle_color", (int32)0x80FF0100);
	colors.AddInt32("frame_color", (int32)0xFE7F8000);
	view->MessageReceived(&colors);
	BMessage width(MSG_ICON_WIDTH);
	width.AddInt8("width", 19);
	view->MessageReceived(&width);

	BMessage archive;
	ASSERT_EQ(view->Archive(&archive), B_OK);
	// The archive also survives its byte form, as the deskbar stores it.
	std::vector<char> bytes(archive.FlattenedSize());
	ASSERT_EQ(archive.Flatten(bytes.data(), bytes.size()), B_OK);
	BMessage restored;
	ASSERT_EQ(restored.Unflatten(bytes.data(), bytes.size()), B_OK);

	std::unique_ptr<BArchivable> object(instantiate_object(&restored));
	BView* copy = dynamic_cast<BView*>(object.get());
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy->Name(), "Quillmoss Dud2002");
	EXPECT_EQ(copy->Frame(), BRect(0, 0, 19, 15));
	EXPECT_EQ(ArchivedColors(copy),
		(std::vector<Colors>{ { 254, 127, 128 }, { 128, 255, 1 },
			{ 200, 230, 250 } }));
	rgb_color viewColor = copy->ViewColor();
	EXPECT_EQ(Colors({ viewColor.red, viewColor.green, viewColor.blue }),
		Colors({ 254, 127, 128 }));
}


TEST(QMView, ArchiveConstructorFixesModeAndFlagsAndToleratesGaps)
{
	BView plain(BRect(0, 0, 4, 15), "Quillmoss Dud2002", B_FOLLOW_NONE, 0);
	BMessage archive;
	ASSERT_EQ(plain.Archive(&archive), B_OK);
	archive.AddString("class", "QMView");
	archive.AddInt8("idleBlue", 7);
	archive.AddInt32("activeRed", 9); // mistyped: ignored

	std::unique_ptr<BArchivable> object(QMView::Instantiate(&archive));
	BView* view = dynamic_cast<BView*>(object.get());
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->ResizingMode(), 0x1234u);
	EXPECT_EQ(view->Flags(), 0x34000000u);
	EXPECT_EQ(view->Frame(), BRect(0, 0, 4, 15));
	// Missing components keep their defaults.
	EXPECT_EQ(ArchivedColors(view),
		(std::vector<Colors>{ { 32, 32, 32 }, { 32, 32, 7 },
			{ 110, 180, 255 } }));
}


TEST(QMView, InstantiateRefusesAnotherClass)
{
	BView plain(BRect(0, 0, 8, 15), "other", B_FOLLOW_NONE, 0);
	BMessage archive;
	plain.Archive(&archive);
	EXPECT_EQ(QMView::Instantiate(&archive), nullptr);

	BMessage empty;
	EXPECT_EQ(QMView::Instantiate(&empty), nullptr);
}


TEST(QMView, ColourMessages)
{
	struct Case {
		const char* what;
		std::vector<std::pair<const char*, uint32>> int32Fields;
		bool int8Field;
		std::vector<Colors> after;
	};
	const Case cases[] = {
		{ "idle only", { { "idle_color", 0xFF000000 } }, false,
			{ { 32, 32, 32 }, { 255, 0, 0 }, { 110, 180, 255 } } },
		{ "low byte ignored", { { "active_color", 0x6EB4FFFF } }, false,
			kDefaults },
		{ "all three",
			{ { "active_color", 0x01020300 }, { "idle_color", 0x04050600 },
				{ "frame_color", 0x07080900 } },
			false, { { 7, 8, 9 }, { 4, 5, 6 }, { 1, 2, 3 } } },
		{ "none", {}, false, kDefaults },
		{ "mistyped field", {}, true, kDefaults },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::unique_ptr<BView> view(instantiate_deskbar_item());
		BMessage message(MSG_COLOR_CHANGED);
		for (auto& [name, value] : c.int32Fields)
			message.AddInt32(name, (int32)value);
		if (c.int8Field)
			message.AddInt8("idle_color", 5);
		view->MessageReceived(&message);
		EXPECT_EQ(ArchivedColors(view.get()), c.after);
		rgb_color viewColor = view->ViewColor();
		EXPECT_EQ(Colors({ viewColor.red, viewColor.green, viewColor.blue }),
			Colors({ 32, 32, 32 }));
	}
}


TEST(QMView, WidthAndResetMessages)
{
	std::unique_ptr<BView> view(instantiate_deskbar_item());

	BMessage width(MSG_ICON_WIDTH);
	width.AddInt8("width", 19);
	view->MessageReceived(&width);
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 19, 15));
	EXPECT_EQ(ArchivedColors(view.get()), kDefaults);

	BMessage narrow(MSG_ICON_WIDTH);
	narrow.AddInt8("width", 2);
	view->MessageReceived(&narrow);
	EXPECT_EQ(view->Bounds().IntegerWidth() + 1, 3);

	// Without its int8 field the message is ignored.
	BMessage missing(MSG_ICON_WIDTH);
	missing.AddInt32("width", 30);
	view->MessageReceived(&missing);
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 2, 15));

	BMessage colors(MSG_COLOR_CHANGED);
	colors.AddInt32("frame_color", (int32)0xFFFFFF00);
	colors.AddInt32("idle_color", (int32)0x10101000);
	view->MessageReceived(&colors);
	BMessage reset(MSG_RESET);
	view->MessageReceived(&reset);
	EXPECT_EQ(ArchivedColors(view.get()), kDefaults);
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 8, 15));
	rgb_color viewColor = view->ViewColor();
	EXPECT_EQ(Colors({ viewColor.red, viewColor.green, viewColor.blue }),
		Colors({ 32, 32, 32 }));
}


namespace {

// Counts the ticks that reach the meter, in the window's thread.
class TickCountingView : public QMView {
public:
	TickCountingView() :
		QMView(BRect(0, 0, 8, 15), "Quillmoss Dud2002")
	{
	}

	~TickCountingView() override { fDestroyed = true; }

	void MessageReceived(BMessage* message) override
	{
		if (message->what == MSG_SAMPLE) {
			EXPECT_FALSE(fDestroyed);
			std::lock_guard<std::mutex> lock(fLock);
			fTicks.push_back(fClock ? fClock->Now() : system_time());
			fChanged.notify_all();
		} else if (message->what == 'othr') {
			std::lock_guard<std::mutex> lock(fLock);
			fOthers++;
			fChanged.notify_all();
		}
		QMView::MessageReceived(message);
	}

	bool WaitForTicks(size_t count)
	{
		std::unique_lock<std::mutex> lock(fLock);
		return fChanged.wait_for(lock, test::kWatchdog,
			[&] { return fTicks.size() >= count; });
	}

	std::vector<bigtime_t> Ticks()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fTicks;
	}

	// Moves the window's time on by whole sample intervals, one at a
	// time, waiting for the tick each brings.
	bool Step(int intervals)
	{
		for (int i = 0; i < intervals; i++) {
			size_t before = Ticks().size();
			fClock->Advance(kSampleInterval);
			if (!WaitForTicks(before + 1))
				return false;
		}
		return true;
	}

	// Runs the window's ticks by a manual clock from now on; the view
	// stamps them with its time.
	void UseManualClock()
	{
		fClock = std::make_shared<BPrivate::ManualClock>();
		ASSERT_EQ(B_OK, BPrivate::SetLooperClock(Looper(), fClock));
	}

	static constexpr bigtime_t kSampleInterval = 250000;
	std::shared_ptr<BPrivate::ManualClock> fClock;
	std::atomic<bool> fDestroyed{ false };
	int fOthers = 0;

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<bigtime_t> fTicks;
};

// Counts the messages that reach it through its looper.
class Witness : public BHandler {
public:
	void MessageReceived(BMessage*) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fSeen++;
		fChanged.notify_all();
	}

	bool WaitFor(int count)
	{
		std::unique_lock<std::mutex> lock(fLock);
		return fChanged.wait_for(lock, test::kWatchdog,
			[&] { return fSeen >= count; });
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	int fSeen = 0;
};

} // namespace


TEST(QMView, TicksComeEveryQuarterSecondOnceAttached)
{
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32, true);
	TickCountingView* view = new TickCountingView;
	bitmap.Lock();
	bitmap.AddChild(view);
	view->UseManualClock();
	bitmap.Unlock();

	ASSERT_TRUE(view->Step(5));
	ASSERT_TRUE(view->WaitForTicks(5));
	std::vector<bigtime_t> ticks = view->Ticks();
	// A tick handled late is followed by one on time, so single gaps vary
	// on a busy machine; their mean does not.
	bigtime_t mean = (ticks.back() - ticks.front())
		/ (bigtime_t)(ticks.size() - 1);
	EXPECT_GT(mean, 200000);
	EXPECT_LT(mean, 400000);

	// A tick paints at once: the bar's frame is on the bitmap.
	bitmap.Lock();
	const uint8* pixel = (const uint8*)bitmap.Bits();
	EXPECT_EQ(pixel[0], 32);
	EXPECT_EQ(pixel[1], 32);
	EXPECT_EQ(pixel[2], 32);
	bitmap.Unlock();

	// Removing and deleting the view stops the ticks before it is gone;
	// a messenger to it then fails and touches nothing.
	std::shared_ptr<BPrivate::ManualClock> clock = view->fClock;
	BLooper* window = view->Looper();
	BMessenger messenger(view);
	ASSERT_TRUE(messenger.IsValid());
	bitmap.Lock();
	bitmap.RemoveChild(view);
	delete view;
	bitmap.Unlock();
	EXPECT_FALSE(messenger.IsValid());
	BMessage other('othr');
	EXPECT_NE(messenger.SendMessage(&other, NULL, 0), B_OK);
	// Two ticks' time, then two round trips through the window: a copy
	// due by then would have been dispatched before the second ends.
	clock->Advance(600000);
	Witness witness;
	bitmap.Lock();
	window->AddHandler(&witness);
	bitmap.Unlock();
	for (int trip = 1; trip <= 2; trip++) {
		ASSERT_EQ(B_OK, BMessenger(&witness).SendMessage('wtns'));
		ASSERT_TRUE(witness.WaitFor(trip));
	}
	bitmap.Lock();
	window->RemoveHandler(&witness);
	bitmap.Unlock();
}


TEST(QMView, SecondAttachmentKeepsOneRunner)
{
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32, true);
	TickCountingView* view = new TickCountingView;
	bitmap.Lock();
	bitmap.AddChild(view);
	view->UseManualClock();
	view->AttachedToWindow();
	bitmap.Unlock();

	ASSERT_TRUE(view->Step(8));
	ASSERT_TRUE(view->WaitForTicks(8));
	std::vector<bigtime_t> ticks = view->Ticks();
	// Two runners would make twice the ticks: a mean gap near half the
	// interval.
	bigtime_t mean = (ticks.back() - ticks.front())
		/ (bigtime_t)(ticks.size() - 1);
	EXPECT_GT(mean, 200000);

	bitmap.Lock();
	bitmap.RemoveChild(view);
	delete view;
	bitmap.Unlock();
}


TEST(QMView, TickPaintsTheCurrentSample)
{
	BBitmap bitmap(BRect(0, 0, 8, 15), B_RGB32, true);
	BView* view = instantiate_deskbar_item();
	bitmap.Lock();
	bitmap.AddChild(view);
	bitmap.Unlock();

	// What the table predicts for the kernel's counts just before and just
	// after the tick; memory may move in between, so either will do.
	auto predicted = [] {
		system_info info;
		EXPECT_EQ(get_system_info(&info), B_OK);
		float usage = (double)info.used_pages / (double)info.max_pages;
		int filled = std::min(13, (int)(usage * 14.0));
		return filled;
	};
	int before = predicted();
	bitmap.Lock();
	BMessage tick(MSG_SAMPLE);
	view->MessageReceived(&tick);
	int after = predicted();

	int activeRows = 0;
	for (int y = 1; y <= 14; y++) {
		const uint8* p = (const uint8*)bitmap.Bits() + y * bitmap.BytesPerRow()
			+ 4;
		if (p[2] == 110 && p[1] == 180 && p[0] == 255)
			activeRows++;
	}
	bitmap.Unlock();
	// A filled count of k paints k active rows, or k + 1 when the blended
	// row happens to be exactly active too.
	EXPECT_TRUE(activeRows == before || activeRows == after
		|| activeRows == before + 1 || activeRows == after + 1)
		<< activeRows << " active rows; predicted " << before << "/" << after;
}
