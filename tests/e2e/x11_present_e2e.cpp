// A tray icon's present against a real X server, docked into trayer and
// in the fallback window without a tray: the same pixels again send the
// server nothing, a changed row one put, the screen ends up showing the
// picture, and none of it allocates.
#include <gtest/gtest.h>

#include <memory>

#include <X11/Xlib.h>

#include "AllocationCount.h"
#include "SurfacePixels.h"
#include "X11Display.h"
#include "X11Surface.h"
#include "X11TestKit.h"

using namespace BPrivate;
using namespace X11TestKit;

namespace {

const char* kService = "deskbar-e2e";
const char* kTraySelection = "_NET_SYSTEM_TRAY_S0";


// Docked into trayer (true) or shown in the fallback window (false).
class X11PresentTest : public testing::TestWithParam<bool> {
protected:
	void SetUp() override
	{
		if (!HaveProgram("trayer"))
			GTEST_SKIP() << "trayer is needed";
		std::string error;
		fDisplay = X11Display::Open(nullptr, &error);
		ASSERT_TRUE(fDisplay) << error;
		fLog = StartEventLog();
		if (!GetParam())
			return;
		fTray = std::make_unique<ChildProcess>(std::vector<std::string>{
			"trayer", "--edge", "top", "--align", "right", "--widthtype",
			"request", "--height", "24", "--transparent", "false", "--tint",
			"0x000000", "--SetDockType", "true" });
		ASSERT_TRUE(WaitUntil([&] {
			return fProbe.SelectionOwner(kTraySelection) != None;
		})) << "trayer never took the tray selection";
	}

	void TearDown() override
	{
		fIcon.reset();
		if (fDisplay)
			fDisplay->Sync();
		fDisplay.reset();
		fLog.reset();
		fTray.reset();
		WaitUntil(
			[&] { return fProbe.SelectionOwner(kTraySelection) == None; });
	}

	// The content shows the test pattern.
	bool ShowsPattern(std::string* why)
	{
		Window id = static_cast<X11Surface*>(fIcon.get())->XWindow();
		int left, top, width, height;
		if (!fProbe.Geometry(id, &left, &top, &width, &height))
			return false;
		return fProbe.ShowsPattern(left + (width - 9) / 2,
			top + (height - 16) / 2, 9, 16, why);
	}

	XProbe fProbe;
	std::unique_ptr<X11Display> fDisplay;
	EventLogPtr fLog;
	std::unique_ptr<ChildProcess> fTray;
	std::unique_ptr<Surface> fIcon;
};

} // namespace


TEST_P(X11PresentTest, ATickSendsOnlyWhatChangedAndAllocatesNothing)
{
	const BRect size(0, 0, 8, 15);
	SurfaceOptions options;
	options.kind = SurfaceKind::TrayIcon;
	options.frame = size;
	options.title = "Quillmoss Dud2002";
	options.className = kService;
	fIcon = fDisplay->CreateSurface(options, BMessenger(fLog.get()));
	std::unique_ptr<BBitmap> bitmap = PatternBitmap(size);
	fIcon->Present(PixelsOf(*bitmap), size);
	fIcon->Show();
	std::string why = "not shown";
	ASSERT_TRUE(WaitUntil([&] { return ShowsPattern(&why); })) << why;
	EXPECT_EQ(fIcon->Placement(), GetParam() ? "xembed" : "window");
	fDisplay->Sync();

	::Display* connection = fDisplay->Connection();
	uint32* row = (uint32*)bitmap->Bits() + 7 * bitmap->BytesPerRow() / 4;
	uint32 kept[9];
	std::copy(row, row + 9, kept);
	// The first change lets what a put needs grow to its size.
	std::fill(row, row + 9, 0xff102030u);
	fIcon->Present(PixelsOf(*bitmap), size);
	std::copy(kept, kept + 9, row);
	fIcon->Present(PixelsOf(*bitmap), size);
	// A docked icon looks at the tray around it over the frames after a
	// layout (a bounded number of looks, one per present at most): those
	// are the display's own requests, done before counting starts.
	for (int i = 0; i < 16; i++) {
		fIcon->Present(PixelsOf(*bitmap), size);
		fDisplay->Sync();
	}

	// The display's thread's allocations count too.
	test::AllocationCount allocations(test::AllocationCount::kAllThreads);
	unsigned long before = XNextRequest(connection);
	for (int i = 0; i < 20; i++)
		fIcon->Present(PixelsOf(*bitmap), size);
	EXPECT_EQ(XNextRequest(connection), before)
		<< "the same pixels went to the server";

	// One row changes, and back: one put each.
	for (int i = 0; i < 10; i++) {
		before = XNextRequest(connection);
		std::fill(row, row + 9, 0xff000000u | (uint32)(i * 0x101010));
		fIcon->Present(PixelsOf(*bitmap), size);
		EXPECT_EQ(XNextRequest(connection) - before, 1u) << i;
		before = XNextRequest(connection);
		std::copy(kept, kept + 9, row);
		fIcon->Present(PixelsOf(*bitmap), size);
		EXPECT_EQ(XNextRequest(connection) - before, 1u) << i;
	}
	EXPECT_EQ(allocations.Count(), 0);

	// What the server shows is the picture as it is now.
	fDisplay->Sync();
	EXPECT_TRUE(WaitUntil([&] { return ShowsPattern(&why); })) << why;
}


// (Xlib's Bool macro hides testing::Bool.)
INSTANTIATE_TEST_SUITE_P(DockedOrNot, X11PresentTest,
	testing::Values(true, false), [](const testing::TestParamInfo<bool>& each) {
		return std::string(each.param ? "Docked" : "Fallback");
	});
