// A bitmap in memory. B_RGB32 stores a pixel as four bytes: blue, green,
// red, alpha, rows of width * 4 bytes; B_CMAP8 and B_GRAY8 rows are padded
// to four bytes. A bitmap made with acceptsViews (32-bit spaces only) can
// hold views: they draw into its bits, in the thread of a hidden window of
// the bitmap's own, so messages reach them as they would on screen. Lock()
// locks that window; read the bits with it locked while views may draw.
// Deleting the bitmap quits that window and deletes its views.
#ifndef _BITMAP_H
#define _BITMAP_H

#include <memory>

#include <GraphicsDefs.h>
#include <Rect.h>

class BView;
class BWindow;

enum {
	B_BITMAP_ACCEPTS_VIEWS = 0x00000002,
	B_BITMAP_CLEAR_TO_WHITE = 0x00000004,
};

#define B_ANY_BYTES_PER_ROW -1

class BBitmap {
public:
	BBitmap(BRect bounds, color_space colorSpace, bool acceptsViews = false,
		bool needsContiguous = false);
	BBitmap(BRect bounds, uint32 flags, color_space colorSpace,
		int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
	BBitmap(const BBitmap& source);
	virtual ~BBitmap();

	BBitmap& operator=(const BBitmap&) = delete;

	status_t InitCheck() const;
	bool IsValid() const;

	void* Bits() const;
	int32 BitsLength() const;
	int32 BytesPerRow() const;
	color_space ColorSpace() const;
	BRect Bounds() const;
	uint32 Flags() const;

	// Copies length bytes of data in colorSpace into the bitmap from its
	// start (only B_RGB32 and B_CMAP8 data are understood).
	void SetBits(const void* data, int32 length, int32 offset,
		color_space colorSpace);

	void AddChild(BView* view);
	bool RemoveChild(BView* view);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;

	bool Lock();
	void Unlock();
	bool IsLocked() const;

private:
	friend class BWindow;

	BRect fBounds;
	color_space fColorSpace;
	uint32 fFlags;
	int32 fBytesPerRow;
	// Pages of the bits that nothing has drawn into cost no memory: they
	// come zeroed from calloc, untouched.
	struct FreeBits {
		void operator()(uint8* bits) const;
	};
	std::unique_ptr<uint8[], FreeBits> fBits;
	BWindow* fWindow;
	status_t fInitStatus;
};

#endif // _BITMAP_H
