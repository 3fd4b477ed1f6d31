// Views: the tree, geometry and resizing modes, archives, and drawing
// through a bitmap that holds views.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <Bitmap.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <View.h>
#include <Window.h>

#include "AllocationCount.h"
#include "ViewTestSupport.h"

using viewtest::Pixel;
using viewtest::PixelAt;

namespace {

// Takes BView from a bare tree, with its order, ownership, geometry and archives, to drawing into
// a bitmap whose pixels are then read back. The first tests need neither window nor bitmap. The
// ViewDrawing ones share a 16 by 16 bitmap that accepts views, locked from SetUp to TearDown. A
// test that waits for an update has to give up that lock meanwhile and take it again before it
// reads pixels. Rectangles include their right and bottom edges throughout, so a width of 8 covers
// 9 pixels.
constexpr Pixel kClear = { 0, 0, 0, 0 };

// Gives left, top, right and bottom as text, so that a failed comparison prints readable numbers.
// Fractions are dropped, which means that only whole coordinates are compared.
std::string
Describe(BRect r)
{
	return "(" + std::to_string((int)r.left) + ", " + std::to_string((int)r.top)
		+ ", " + std::to_string((int)r.right) + ", "
		+ std::to_string((int)r.bottom) + ")";
}


// Counts its own destruction in an int of the test, which must outlive the view.
class GoneView : public BView {
public:
	GoneView(BRect frame, const char* name, int* gone) :
		BView(frame, name, B_FOLLOW_NONE, 0),
		fGone(gone)
	{
	}
	~GoneView() override { (*fGone)++; }

private:
	int* fGone;
};


// Draws its bounds in one colour when asked to, and says so.
class PaintingView : public BView {
public:
	// B_FRAME_EVENTS is what brings the FrameResized calls; one test takes the flag away again to
	// see them stop.
	PaintingView(BRect frame, rgb_color paint) :
		BView(frame, "painting", B_FOLLOW_NONE, B_WILL_DRAW | B_FRAME_EVENTS),
		fPaint(paint)
	{
	}

	void Draw(BRect update) override
	{
		fLastUpdate = update;
		SetHighColor(fPaint);
		// Paints just the 2 by 2 pixels at the top left. The rest of the view keeps what was there
		// before Draw, which lets a test tell the view colour from the paint.
		FillRect(BRect(0, 0, 1, 1));
		// Raised last: a test that wakes up finds fLastUpdate set and the painting done.
		fDrawn.Raise();
	}

	void FrameResized(float width, float height) override
	{
		// Width and height are the right and bottom edges of the new bounds, not pixel counts: 19
		// stands for 20 columns.
		fResized = BRect(0, 0, width, height);
	}

	rgb_color fPaint;
	BRect fLastUpdate;
	BRect fResized;
	viewtest::Signal fDrawn;
};

} // namespace


TEST(View, TreeKeepsOrderAndOwnsChildren)
{
	int gone = 0;
	auto parent = std::make_unique<BView>(BRect(0, 0, 99, 99), "parent",
		B_FOLLOW_ALL, 0);
	BView* a = new GoneView(BRect(0, 0, 9, 9), "a", &gone);
	BView* b = new GoneView(BRect(0, 0, 9, 9), "b", &gone);
	BView* c = new GoneView(BRect(0, 0, 9, 9), "c", &gone);
	parent->AddChild(a);
	parent->AddChild(c);
	// The second argument names the sibling to insert before, so the order becomes a, b, c
	// although c was added first.
	parent->AddChild(b, c);
	ASSERT_EQ(parent->CountChildren(), 3);
	EXPECT_EQ(parent->ChildAt(0), a);
	EXPECT_EQ(parent->ChildAt(1), b);
	EXPECT_EQ(parent->ChildAt(2), c);
	EXPECT_EQ(parent->ChildAt(3), nullptr);
	EXPECT_EQ(b->NextSibling(), c);
	EXPECT_EQ(b->PreviousSibling(), a);
	EXPECT_EQ(a->PreviousSibling(), nullptr);
	EXPECT_EQ(b->Parent(), parent.get());

	// A grandchild is found by name; a view with a parent can't be added
	// elsewhere.
	BView* d = new GoneView(BRect(0, 0, 1, 1), "d", &gone);
	b->AddChild(d);
	EXPECT_EQ(parent->FindView("d"), d);
	EXPECT_EQ(parent->FindView("nobody"), nullptr);
	// The refusal has no return value to check. It shows in a staying without children and d
	// keeping its parent.
	a->AddChild(d);
	EXPECT_EQ(a->CountChildren(), 0);
	EXPECT_EQ(d->Parent(), b);

	// Removing hands the view back; deleting the parent takes the rest.
	EXPECT_TRUE(parent->RemoveChild(c));
	// A second removal finds nothing to remove and says so.
	EXPECT_FALSE(parent->RemoveChild(c));
	EXPECT_EQ(c->Parent(), nullptr);
	parent.reset();
	// The three are a, b and, through b, the grandchild d. c was removed before and belongs to the
	// test again, which has to delete it.
	EXPECT_EQ(gone, 3);
	delete c;
	EXPECT_EQ(gone, 4);
}


TEST(View, GeometryIsInclusive)
{
	BView parent(BRect(10, 20, 109, 69), "parent", B_FOLLOW_NONE, 0);
	// From 5 to 13 and from 6 to 21 are 9 by 16 pixels, so the bounds end at (8, 15).
	BView* child = new BView(BRect(5, 6, 13, 21), "child", B_FOLLOW_NONE, 0);
	parent.AddChild(child);

	EXPECT_EQ(child->Frame(), BRect(5, 6, 13, 21));
	EXPECT_EQ(child->Bounds(), BRect(0, 0, 8, 15));
	// The left top corner stays: the right edge becomes 5 + 19 = 24.
	child->ResizeTo(19, 15);
	EXPECT_EQ(child->Frame(), BRect(5, 6, 24, 21));
	EXPECT_EQ(child->Bounds(), BRect(0, 0, 19, 15));
	child->MoveTo(1, 2);
	EXPECT_EQ(child->Frame(), BRect(1, 2, 20, 17));
	child->MoveBy(1, 1);
	child->ResizeBy(-1, -1);
	// MoveBy gave (2, 3, 21, 18), and ResizeBy then took one off the right and bottom edges.
	EXPECT_EQ(child->Frame(), BRect(2, 3, 20, 17));

	EXPECT_EQ(child->ConvertToParent(BPoint(1, 1)), BPoint(3, 4));
	EXPECT_EQ(child->ConvertFromParent(BPoint(3, 4)), BPoint(1, 1));
	// Without a window the screen is the top view's parent.
	EXPECT_EQ(child->ConvertToScreen(BPoint(0, 0)), BPoint(12, 23));
	EXPECT_EQ(child->ConvertFromScreen(BPoint(12, 23)), BPoint(0, 0));
}


// The child is 20 by 10 pixels at (10, 10). Following right and bottom moves it by the full
// growth, to (30, 20); centring moves it by half, to (20, 15); following both sides of an axis
// moves only the far edge, from 29 to 49 across or from 19 to 29 down.
TEST(View, ChildrenFollowTheirResizingMode)
{
	struct Case {
		uint32 mode;
		BRect expected;
	};
	// The parent grows by 20 across and 10 down.
	const Case cases[] = {
		{ B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 29, 19) },
		{ B_FOLLOW_NONE, BRect(10, 10, 29, 19) },
		{ B_FOLLOW_ALL, BRect(10, 10, 49, 29) },
		{ B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(30, 20, 49, 29) },
		{ B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 49, 19) },
		{ B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(20, 15, 39, 24) },
		{ B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, BRect(10, 10, 29, 29) },
	};
	for (const Case& c : cases) {
		// A new parent for each mode, so that the growth of one round doesn't add to the next.
		BView parent(BRect(0, 0, 99, 49), "parent", B_FOLLOW_NONE, 0);
		BView* child = new BView(BRect(10, 10, 29, 19), "child", c.mode, 0);
		parent.AddChild(child);
		parent.ResizeBy(20, 10);
		EXPECT_EQ(Describe(child->Frame()), Describe(c.expected))
			<< std::hex << "mode 0x" << c.mode;
	}
}


TEST(View, ArchiveRoundTrip)
{
	BView view(BRect(1, 2, 9, 17), "meter", B_FOLLOW_ALL,
		B_WILL_DRAW | B_FRAME_EVENTS);
	// Unlike the white a view has when the archive names no colour, so a colour that was lost
	// would be noticed.
	view.SetViewColor(32, 64, 200, 255);
	view.AddChild(new BView(BRect(0, 0, 3, 3), "inner", B_FOLLOW_NONE, 0));

	BMessage archive;
	// The second argument asks for the children too; they go into "_views", which the shallow
	// archive below must not have.
	ASSERT_EQ(view.Archive(&archive, true), B_OK);
	EXPECT_STREQ(archive.GetString("class"), "BView");
	EXPECT_STREQ(archive.GetString("_name"), "meter");
	EXPECT_TRUE(archive.HasMessage("_views"));

	// Instantiate hands over a new object as a BArchivable. The unique_ptr owns it, and copy is
	// only a typed look at the same object.
	std::unique_ptr<BArchivable> object(BView::Instantiate(&archive));
	BView* copy = dynamic_cast<BView*>(object.get());
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy->Name(), "meter");
	EXPECT_EQ(copy->Frame(), BRect(1, 2, 9, 17));
	EXPECT_EQ(copy->ResizingMode(), (uint32)B_FOLLOW_ALL);
	EXPECT_EQ(copy->Flags(), (uint32)(B_WILL_DRAW | B_FRAME_EVENTS));
	EXPECT_EQ(copy->ViewColor(), (rgb_color{ 32, 64, 200, 255 }));
	ASSERT_EQ(copy->CountChildren(), 1);
	EXPECT_STREQ(copy->ChildAt(0)->Name(), "inner");

	BMessage shallow;
	ASSERT_EQ(view.Archive(&shallow, false), B_OK);
	EXPECT_FALSE(shallow.HasMessage("_views"));
}


TEST(View, ArchivesOfOtherClassesOrWithoutFieldsAreHandled)
{
	BMessage other;
	other.AddString("class", "BButton");
	EXPECT_EQ(BView::Instantiate(&other), nullptr);
	EXPECT_EQ(BView::Instantiate(nullptr), nullptr);

	BMessage bare;
	// The class name alone is enough. What is absent falls back to a default: no name at all
	// (null, not an empty string), a zero frame and no children.
	bare.AddString("class", "BView");
	std::unique_ptr<BArchivable> object(BView::Instantiate(&bare));
	BView* view = dynamic_cast<BView*>(object.get());
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->Name(), nullptr);
	EXPECT_EQ(view->Frame(), BRect(0, 0, 0, 0));
	EXPECT_EQ(view->CountChildren(), 0);

	// A wrongly typed field is ignored, not misread.
	BMessage wrong;
	wrong.AddString("class", "BView");
	wrong.AddInt32("_frame", 7);
	// The type is right but two bytes are too few for an rgb_color, so the default white must
	// stay.
	wrong.AddData("_color", B_RGB_COLOR_TYPE, "ab", 2);
	// Deletes the view of the bare archive, so the old value of view dangles until the next line
	// sets it.
	object.reset(BView::Instantiate(&wrong));
	view = dynamic_cast<BView*>(object.get());
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->Frame(), BRect(0, 0, 0, 0));
	EXPECT_EQ(view->ViewColor(), (rgb_color{ 255, 255, 255, 255 }));
}


class ViewDrawing : public ::testing::Test {
protected:
	ViewDrawing() :
		fBitmap(BRect(0, 0, 15, 15), B_RGB32, true)
	{
	}

	void SetUp() override
	{
		ASSERT_EQ(fBitmap.InitCheck(), B_OK);
		ASSERT_TRUE(fBitmap.Lock());
	}

	void TearDown() override
	{
		// A test that stops at a failed wait leaves the bitmap unlocked, and it must not be
		// unlocked twice.
		if (fBitmap.IsLocked())
			fBitmap.Unlock();
	}

	BBitmap fBitmap;
};


TEST_F(ViewDrawing, FillRectIsOffsetAndClippedToTheViewAndItsParents)
{
	BView* parent = new BView(BRect(2, 2, 9, 9), "parent", B_FOLLOW_NONE, 0);
	// Its origin lands at 2 + 5 = 7 in the bitmap, and it reaches past the parent, which ends at
	// 9. Of the huge fill below only the 3 by 3 pixels from 7 to 9 may remain.
	BView* child = new BView(BRect(5, 5, 20, 20), "child", B_FOLLOW_NONE, 0);
	fBitmap.AddChild(parent);
	parent->AddChild(child);

	child->SetHighColor(255, 0, 0);
	child->FillRect(BRect(-5, -5, 100, 100));
	// Makes sure the drawing has reached the bitmap before its pixels are read.
	child->Sync();
	for (int y = 0; y < 16; y++) {
		for (int x = 0; x < 16; x++) {
			bool inside = x >= 7 && x <= 9 && y >= 7 && y <= 9;
			EXPECT_EQ(PixelAt(fBitmap, x, y),
				inside ? (Pixel{ 255, 0, 0, 255 }) : kClear)
				<< x << ", " << y;
		}
	}

	// A hidden view, or one hidden through its parent, draws nothing.
	parent->Hide();
	EXPECT_TRUE(child->IsHidden());
	child->SetHighColor(0, 0, 255);
	child->FillRect(child->Bounds());
	// Still red from the first fill: the blue one was dropped.
	EXPECT_EQ(PixelAt(fBitmap, 8, 8), (Pixel{ 255, 0, 0, 255 }));
}


TEST_F(ViewDrawing, AFillAllocatesNothing)
{
	BView* view = new BView(BRect(0, 0, 8, 15), "meter", B_FOLLOW_NONE, 0);
	fBitmap.AddChild(view);
	view->SetDrawingMode(B_OP_COPY);
	// One fill before counting, so that whatever is set up on first use isn't held against the
	// loop.
	view->FillRect(view->Bounds());

	test::AllocationCount allocations(test::AllocationCount::kAllThreads);
	for (int i = 0; i < 100; i++) {
		// Another colour each round, so that no round can pass as a repetition of the last.
		view->SetHighColor(rgb_color{ (uint8)i, 0, 0, 255 });
		view->FillRect(view->Bounds(), B_SOLID_HIGH);
		view->FillRect(BRect(1, 1, 7, 7), B_SOLID_HIGH);
	}
	EXPECT_EQ(allocations.Count(), 0);
}


TEST_F(ViewDrawing, AnUpdateFillsTheViewColourThenCallsDraw)
{
	PaintingView* opaque = new PaintingView(BRect(0, 0, 3, 3),
		rgb_color{ 255, 0, 0, 255 });
	opaque->SetViewColor(0, 0, 255);
	PaintingView* clear = new PaintingView(BRect(8, 0, 11, 3),
		rgb_color{ 0, 255, 0, 255 });
	clear->SetViewColor(B_TRANSPARENT_COLOR);
	fBitmap.AddChild(opaque);
	fBitmap.AddChild(clear);
	// A value that neither view paints, which marks the pixels nobody touched.
	viewtest::FillBitmap(&fBitmap, rgb_color{ 9, 9, 9, 9 });

	opaque->Invalidate();
	clear->Invalidate(BRect(0, 0, 1, 1));
	// The updates can't be drawn while the test holds the lock, and the waits below would fail.
	fBitmap.Unlock();
	ASSERT_TRUE(opaque->fDrawn.Wait());
	ASSERT_TRUE(clear->fDrawn.Wait());
	ASSERT_TRUE(fBitmap.Lock());

	// The opaque view: its colour under what Draw painted.
	EXPECT_EQ(PixelAt(fBitmap, 0, 0), (Pixel{ 255, 0, 0, 255 }));
	// Outside the 2 by 2 corner that Draw paints, so the view colour shows.
	EXPECT_EQ(PixelAt(fBitmap, 3, 3), (Pixel{ 0, 0, 255, 255 }));
	EXPECT_EQ(opaque->fLastUpdate, BRect(0, 0, 3, 3));
	// The transparent one keeps what was there, and its update lets it
	// touch what was invalidated and not all of its bounds.
	EXPECT_EQ(PixelAt(fBitmap, 8, 0), (Pixel{ 0, 255, 0, 255 }));
	// Column 10 of the bitmap is column 2 of the view, just right of what was invalidated.
	EXPECT_EQ(PixelAt(fBitmap, 10, 0), (Pixel{ 9, 9, 9, 9 }));
	// The update may be larger than what was asked for, but must not reach column 2.
	EXPECT_TRUE(clear->fLastUpdate.Contains(BRect(0, 0, 1, 1)));
	EXPECT_FALSE(clear->fLastUpdate.Contains(BPoint(2, 0)));
	// Nothing between them was drawn.
	EXPECT_EQ(PixelAt(fBitmap, 5, 1), (Pixel{ 9, 9, 9, 9 }));
}


TEST_F(ViewDrawing, ResizingAnAttachedViewTellsItWithFrameEvents)
{
	PaintingView* view = new PaintingView(BRect(0, 0, 8, 15),
		rgb_color{ 255, 0, 0, 255 });
	fBitmap.AddChild(view);
	// Read right after the call, without a wait: the hook has run by the time ResizeTo returns.
	view->ResizeTo(19, 15);
	EXPECT_EQ(view->fResized, BRect(0, 0, 19, 15));
	view->SetFlags(view->Flags() & ~B_FRAME_EVENTS);
	view->ResizeTo(2, 15);
	// Still the earlier size: without the flag the view is resized but not told.
	EXPECT_EQ(view->fResized, BRect(0, 0, 19, 15));
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 2, 15));
}


TEST_F(ViewDrawing, TextIsBlendedInsideTheViewAndMovesThePen)
{
	BView* view = new BView(BRect(0, 0, 7, 15), "text", B_FOLLOW_NONE, 0);
	fBitmap.AddChild(view);
	viewtest::FillBitmap(&fBitmap, rgb_color{ 255, 255, 255, 255 });
	view->SetHighColor(0, 0, 0);
	font_height height;
	view->GetFontHeight(&height);
	ASSERT_GT(height.ascent, 0) << "no font found";

	// "WW" is wider than the view: what falls right of it is cut off.
	view->DrawString("WW", BPoint(0, std::ceil(height.ascent)));
	// The pen moves by the whole width, including what was cut off.
	EXPECT_FLOAT_EQ(view->PenLocation().x, view->StringWidth("WW"));
	int dark = 0;
	for (int y = 0; y < 16; y++) {
		for (int x = 0; x < 16; x++) {
			Pixel p = PixelAt(fBitmap, x, y);
			if (x >= 8) {
				EXPECT_EQ(p, (Pixel{ 255, 255, 255, 255 })) << x << "," << y;
			} else if (p.r < 128)
				dark++;
			// Coverage blends grey levels, never a foreign colour.
			EXPECT_TRUE(p.r == p.g && p.g == p.b) << x << "," << y;
		}
	}
	// A few dark pixels prove that glyphs were drawn without tying the test to the shapes of one
	// font.
	EXPECT_GT(dark, 4);
}
