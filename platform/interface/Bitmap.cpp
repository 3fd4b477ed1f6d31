/*
 * Holds a block of pixels and, if views are to draw into it, a window of its own running over
 * them. The other constructors delegate to one that checks the arguments, allocates the memory and
 * only then starts the window. The outcome stays in fInitStatus, which SetBits() and BitsLength()
 * consult first. Calls about children and locking go to the window; without one they do nothing or
 * return false, zero or null.
 */
#include <Bitmap.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <InterfaceDefs.h>
#include <View.h>
#include <Window.h>

namespace {

// A bitmap a little larger than any screen is a mistake, not a request:
// refusing it keeps BitsLength() and every row offset inside an int32.
constexpr int32 kMaxSide = 1 << 14;


// Five pixels need 20 bytes in a 32-bit space and 8 in a one-byte space; -1 tells the constructor
// that the space is not supported.
int32
MinimumBytesPerRow(color_space space, int32 width)
{
	switch (space) {
		case B_RGB32:
		case B_RGBA32:
			return width * 4;
		case B_CMAP8:
		case B_GRAY8:
			// Rows of one-byte pixels are padded to four bytes.
			return (width + 3) & ~3;
		default:
			return -1;
	}
}


bool
IsThirtyTwoBit(color_space space)
{
	return space == B_RGB32 || space == B_RGBA32;
}

} // namespace


BBitmap::BBitmap(BRect bounds, color_space colorSpace, bool acceptsViews,
	bool needsContiguous) :
	BBitmap(bounds, acceptsViews ? (uint32)B_BITMAP_ACCEPTS_VIEWS : 0,
		colorSpace, B_ANY_BYTES_PER_ROW)
{
	(void)needsContiguous;
}


BBitmap::BBitmap(BRect bounds, uint32 flags, color_space colorSpace,
	int32 bytesPerRow) :
	fBounds(bounds),
	fColorSpace(colorSpace),
	fFlags(flags),
	fBytesPerRow(0),
	fWindow(nullptr),
	fInitStatus(B_NO_INIT)
{
	if (!bounds.IsValid()) {
		fInitStatus = B_BAD_VALUE;
		return;
	}
	float widthF = bounds.Width() + 1;
	float heightF = bounds.Height() + 1;
	// Negated so that a NaN, which fails every comparison, is refused as well.
	if (!(widthF <= kMaxSide) || !(heightF <= kMaxSide)) {
		fInitStatus = B_BAD_VALUE;
		return;
	}
	// Only the size is kept: a rectangle from (10, 10) to (19, 14) becomes (0, 0) to (9, 4), which
	// is 10 by 5 pixels because both edges count.
	fBounds.OffsetTo(0, 0);
	int32 width = fBounds.IntegerWidth() + 1;
	int32 height = fBounds.IntegerHeight() + 1;

	int32 minimum = MinimumBytesPerRow(colorSpace, width);
	if (minimum < 0) {
		fInitStatus = B_BAD_VALUE;
		return;
	}
	if (bytesPerRow == B_ANY_BYTES_PER_ROW)
		bytesPerRow = minimum;
	// The stride needs a limit of its own: at most 65536 bytes times 16384 rows is 2^30, which
	// still fits an int32.
	if (bytesPerRow < minimum || bytesPerRow > 4 * kMaxSide) {
		fInitStatus = B_BAD_VALUE;
		return;
	}
	if ((flags & B_BITMAP_ACCEPTS_VIEWS) != 0 && !IsThirtyTwoBit(colorSpace)) {
		// The renderer draws 32-bit pixels only.
		fInitStatus = B_BAD_VALUE;
		return;
	}

	fBytesPerRow = bytesPerRow;
	size_t length = (size_t)bytesPerRow * height;
	fBits.reset(static_cast<uint8*>(calloc(length, 1)));
	if (!fBits) {
		fInitStatus = B_NO_MEMORY;
		return;
	}
	if ((flags & B_BITMAP_CLEAR_TO_WHITE) != 0)
		std::memset(fBits.get(), 0xff, length);

	fInitStatus = B_OK;
	// Pixels and status are ready before the window receives this bitmap and its thread starts.
	if ((flags & B_BITMAP_ACCEPTS_VIEWS) != 0) {
		fWindow = new BWindow(this);
		fWindow->Run();
	}
}


// The pixels come from calloc(), so they must go back through free(), not delete.
void
BBitmap::FreeBits::operator()(uint8* bits) const
{
	free(bits);
}


BBitmap::BBitmap(const BBitmap& source) :
	BBitmap(source.fBounds, source.fFlags, source.fColorSpace,
		source.fBytesPerRow)
{
	// The copy has its own memory with the same stride, so one block copy lines up; children of
	// the source are not carried over.
	if (fInitStatus == B_OK && source.fInitStatus == B_OK)
		std::memcpy(fBits.get(), source.fBits.get(), source.BitsLength());
}


BBitmap::~BBitmap()
{
	if (fWindow != nullptr) {
		// The window's views draw into our bits: cut them off first, then
		// take the window down with its views in its own thread.
		fWindow->Lock();
		// The pixels themselves are freed after this body, when fBits is destroyed.
		fWindow->DetachBitmap();
		fWindow->Quit();
		fWindow = nullptr;
	}
}


status_t
BBitmap::InitCheck() const
{
	return fInitStatus;
}


bool
BBitmap::IsValid() const
{
	return fInitStatus == B_OK;
}


void*
BBitmap::Bits() const
{
	return fBits.get();
}


int32
BBitmap::BitsLength() const
{
	// After a failed allocation the stride is already set, so the product below would promise
	// bytes that do not exist.
	if (fInitStatus != B_OK)
		return 0;
	return fBytesPerRow * (fBounds.IntegerHeight() + 1);
}


int32
BBitmap::BytesPerRow() const
{
	return fBytesPerRow;
}


color_space
BBitmap::ColorSpace() const
{
	return fColorSpace;
}


BRect
BBitmap::Bounds() const
{
	return fBounds;
}


uint32
BBitmap::Flags() const
{
	return fFlags;
}


void
BBitmap::SetBits(const void* data, int32 length, int32 offset,
	color_space colorSpace)
{
	if (fInitStatus != B_OK || data == nullptr || length <= 0 || offset < 0)
		return;
	int32 total = BitsLength();
	const uint8* source = (const uint8*)data;

	// The two 32-bit spaces count as one layout: bytes are copied unchanged, alpha included, and
	// the source must already use this bitmap's stride.
	bool sameLayout = colorSpace == fColorSpace
		|| (IsThirtyTwoBit(colorSpace) && IsThirtyTwoBit(fColorSpace));
	if (sameLayout) {
		if (offset >= total)
			return;
		std::memcpy(fBits.get() + offset, source,
			std::min(length, total - offset));
		return;
	}

	if (colorSpace != B_CMAP8 || !IsThirtyTwoBit(fColorSpace))
		return;

	// Indexed data comes in rows padded to four bytes, as a CMAP8 bitmap
	// of the same width keeps them; offset counts those bytes.
	const color_map* colors = system_colors();
	if (colors == nullptr)
		return;
	int32 width = fBounds.IntegerWidth() + 1;
	int32 height = fBounds.IntegerHeight() + 1;
	int32 sourceRow = MinimumBytesPerRow(B_CMAP8, width);
	for (int32 i = 0; i < length; i++) {
		// With a width of 5 the source row is 8 bytes: byte 10 is row 1, column 2, while byte 13
		// is column 5, padding, and is skipped. The sum is 64-bit so that a large offset cannot
		// overflow.
		int64 k = (int64)offset + i;
		int64 row = k / sourceRow;
		int64 column = k % sourceRow;
		if (row >= height)
			break;
		if (column >= width)
			continue;
		uint8* pixel = fBits.get() + row * fBytesPerRow + column * 4;
		uint8 index = source[i];
		rgb_color c;
		// B_RGB32 keeps the transparent colour as it is, while B_RGBA32 also gets zero alpha.
		if (index == B_TRANSPARENT_MAGIC_CMAP8) {
			c = B_TRANSPARENT_COLOR;
			if (fColorSpace == B_RGBA32)
				c.alpha = 0;
		} else {
			c = colors->color_list[index];
			c.alpha = 255;
		}
		pixel[0] = c.blue;
		pixel[1] = c.green;
		pixel[2] = c.red;
		pixel[3] = c.alpha;
	}
}


void
BBitmap::AddChild(BView* view)
{
	// On this early return the view is left untouched with the caller.
	if (fWindow == nullptr || view == nullptr)
		return;
	if (fWindow->Lock()) {
		fWindow->AddChild(view);
		fWindow->Unlock();
	}
}


bool
BBitmap::RemoveChild(BView* view)
{
	if (fWindow == nullptr || view == nullptr)
		return false;
	bool removed = false;
	if (fWindow->Lock()) {
		removed = fWindow->RemoveChild(view);
		fWindow->Unlock();
	}
	return removed;
}


int32
BBitmap::CountChildren() const
{
	return fWindow != nullptr ? fWindow->CountChildren() : 0;
}


BView*
BBitmap::ChildAt(int32 index) const
{
	return fWindow != nullptr ? fWindow->ChildAt(index) : nullptr;
}


BView*
BBitmap::FindView(const char* name) const
{
	return fWindow != nullptr ? fWindow->FindView(name) : nullptr;
}


// False without a window; each success needs a matching Unlock().
bool
BBitmap::Lock()
{
	return fWindow != nullptr && fWindow->Lock();
}


void
BBitmap::Unlock()
{
	if (fWindow != nullptr)
		fWindow->Unlock();
}


bool
BBitmap::IsLocked() const
{
	return fWindow != nullptr && fWindow->IsLocked();
}
