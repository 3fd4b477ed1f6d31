// The meter's tick through a window and its surface: a tick that draws the
// picture the surface shows already presents nothing, a change presents
// only the rows it changed, what the display asks for goes whole, and a
// whole tick (the runner's message, the sample, the drawing, the present
// through the process's display) allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include "AllocationCount.h"
#include "BarFills.h"
#include "Display.h"
#include "QMView.h"
#include "Wait.h"

namespace {

// Forwards to the display's own surface, and keeps what was presented.
class WatchedSurface : public BPrivate::Surface {
public:
	explicit WatchedSurface(std::unique_ptr<BPrivate::Surface> inner) :
		fInner(std::move(inner))
	{
	}

	void Show() override { fInner->Show(); }
	void Hide() override { fInner->Hide(); }
	void Activate() override { fInner->Activate(); }
	void SetFrame(BRect frame) override { fInner->SetFrame(frame); }
	void SetTitle(const std::string& title) override
	{
		fInner->SetTitle(title);
	}
	void Present(const BPrivate::PixelView& pixels, BRect area) override
	{
		{
			std::lock_guard<std::mutex> lock(fLock);
			fPresents++;
			fLast = area;
		}
		fInner->Present(pixels, area);
	}
	BPoint ScreenOrigin() const override { return fInner->ScreenOrigin(); }

	int Presents()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPresents;
	}
	BRect Last()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fLast;
	}

private:
	std::unique_ptr<BPrivate::Surface> fInner;
	std::mutex fLock;
	int fPresents = 0;
	BRect fLast;
};


class WatchedWindow : public BWindow {
public:
	WatchedWindow() :
		BWindow(BRect(100, 100, 108, 115), "tick", B_BORDERED_WINDOW, 0)
	{
	}

	WatchedSurface* Watched() const { return fWatched.load(); }

protected:
	std::unique_ptr<BPrivate::Surface> MakeSurface(
		const BMessenger& events) override
	{
		auto inner = BWindow::MakeSurface(events);
		if (!inner)
			return nullptr;
		auto surface = std::make_unique<WatchedSurface>(std::move(inner));
		fWatched = surface.get();
		return surface;
	}

private:
	std::atomic<WatchedSurface*> fWatched{ nullptr };
};


// Draws the meter's bar for the usage it is given.
class BarView : public BView {
public:
	BarView() :
		BView(BRect(0, 0, 8, 15), "bar", B_FOLLOW_NONE, B_WILL_DRAW)
	{
	}

	void Draw(BRect) override
	{
		bar_fills fills;
		compute_bar_fills(Bounds(), rgb_color{ 32, 32, 32, 255 },
			rgb_color{ 32, 32, 64, 255 }, rgb_color{ 110, 180, 255, 255 },
			fUsage, &fills);
		draw_bar_fills(this, fills);
	}

	float fUsage = 0.5f;
};


// The meter itself, which counts its ticks and the allocations of its
// window's thread between two of them, so that the test's own and other
// threads' do not count.
class CountingMeter : public QMView {
public:
	CountingMeter() :
		QMView(BRect(0, 0, 8, 15), "meter")
	{
	}

	void Draw(BRect updateRect) override
	{
		QMView::Draw(updateRect);
		int ticks = ++fTicks;
		if (ticks == kFirst) {
			fCount.emplace(test::AllocationCount::kThisThread);
		} else if (ticks == kLast) {
			fAllocations = fCount->Count();
			fDone = true;
		}
	}

	// The first ticks let queues and caches grow to their size.
	static constexpr int kFirst = 20;
	static constexpr int kLast = 120;
	std::atomic<int> fTicks{ 0 };
	// Opened and read on the window's thread only.
	std::optional<test::AllocationCount> fCount;
	std::atomic<long> fAllocations{ 0 };
	std::atomic<bool> fDone{ false };
};


class MeterTick : public testing::Test {
protected:
	void TearDown() override
	{
		if (fWindow != nullptr && fWindow->Lock())
			fWindow->Quit();
	}

	WatchedWindow* fWindow = nullptr;
};

} // namespace


TEST_F(MeterTick, OnlyWhatChangedIsPresented)
{
	fWindow = new WatchedWindow();
	BarView* bar = new BarView();
	fWindow->AddChild(bar);
	fWindow->Show();
	ASSERT_TRUE(test::WaitUntil([&] {
		return fWindow->Watched() != nullptr
			&& fWindow->Watched()->Presents() > 0;
	}));
	WatchedSurface* surface = fWindow->Watched();

	// One tick, as the meter's: the whole bar drawn again, then whatever
	// the message drew goes out.
	auto tick = [&](float usage) {
		ASSERT_TRUE(fWindow->Lock());
		bar->fUsage = usage;
		bar->Draw(bar->Bounds());
		fWindow->UpdateIfNeeded();
		fWindow->Unlock();
	};
	tick(0.5f);
	int presents = surface->Presents();

	// The same picture: nothing goes to the surface.
	for (int i = 0; i < 5; i++)
		tick(0.5f);
	EXPECT_EQ(surface->Presents(), presents);

	// One row more of the bar: the rows whose colour changed go, and no
	// others (the frame and the rest were drawn over with their own
	// colours again).
	struct Case {
		float usage;
		float top;
		float bottom;
	};
	// 14 rows of bar (1..14); usage u fills u * 15 rows from the bottom,
	// the row above the filled ones blended.
	for (Case c :
		{ Case{ 0.6f, 5, 6 }, Case{ 0.6f, -1, -1 }, Case{ 0.2f, 2, 12 } }) {
		SCOPED_TRACE(c.usage);
		int before = surface->Presents();
		tick(c.usage);
		if (c.top < 0) {
			EXPECT_EQ(surface->Presents(), before);
			continue;
		}
		ASSERT_EQ(surface->Presents(), before + 1);
		BRect last = surface->Last();
		EXPECT_GE(last.top, 1);
		EXPECT_LE(last.bottom, 14);
		EXPECT_LE(last.Height(), c.bottom - c.top);
	}

	// The display asking for its pixels again gets all it asks for,
	// though nothing changed.
	int before = surface->Presents();
	BMessage redraw(BPrivate::kMsgRedraw);
	ASSERT_EQ(BMessenger(fWindow).SendMessage(&redraw), B_OK);
	ASSERT_TRUE(test::WaitUntil([&] { return surface->Presents() > before; }));
	EXPECT_EQ(surface->Last(), fWindow->Bounds());
}


TEST_F(MeterTick, AWholeTickAllocatesNothing)
{
	fWindow = new WatchedWindow();
	CountingMeter* meter = new CountingMeter();
	fWindow->AddChild(meter);
	fWindow->Show();

	// The meter's own ticks, faster: the same message through a runner.
	BMessage sample(MSG_SAMPLE);
	BMessageRunner runner(BMessenger(meter), &sample, 2000, -1);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	ASSERT_TRUE(test::WaitUntil([&] { return meter->fDone.load(); }))
		<< meter->fTicks.load() << " ticks";
	EXPECT_EQ(meter->fAllocations.load(), 0)
		<< "allocations in " << CountingMeter::kLast - CountingMeter::kFirst
		<< " ticks";
	ASSERT_NE(fWindow->Watched(), nullptr);
}
