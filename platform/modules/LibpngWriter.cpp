// The PNG writer on libpng, a module of its own that libbe loads the first
// time a snapshot is written (see PngWriter.h).
#include "PngWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Bitmap.h>
#include <GraphicsDefs.h>

#include "StoragePath.h"

namespace BPrivate {

namespace {

// Turns a bitmap into a PNG file, replacing the destination only once the data is complete. Write
// repacks the pixels into tight rows of 8-bit channels, has Encode run libpng over them into a
// temporary file, then flushes, syncs and renames it. IgnoreWarning keeps libpng's warnings off
// stderr, and be_png_writer_module hands out Write as the module's entry point.
void
IgnoreWarning(png_structp, png_const_charp)
{
}


// Kept free of objects with destructors: libpng reports errors by
// longjmp, which would skip them.
bool
Encode(FILE* file, png_uint_32 width, png_uint_32 height, int colorType,
	png_bytep* rows)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
		nullptr, IgnoreWarning);
	if (png == nullptr)
		return false;
	png_infop info = png_create_info_struct(png);
	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		return false;
	}
	// An error in the libpng calls below jumps back here, so png and info are set before this
	// point and not changed after it.
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return false;
	}

	png_init_io(png, file);
	png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	png_write_image(png, rows);
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return true;
}

} // namespace


namespace {

status_t
Write(const BBitmap& bitmap, const char* path)
{
	if (!bitmap.IsValid() || path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;

	BRect bounds = bitmap.Bounds();
	// Bounds are inclusive: a bitmap from 0 to 99 is 100 pixels wide.
	png_uint_32 width = bounds.IntegerWidth() + 1;
	png_uint_32 height = bounds.IntegerHeight() + 1;
	const uint8* bits = (const uint8*)bitmap.Bits();
	int32 bytesPerRow = bitmap.BytesPerRow();

	int channels;
	int colorType;
	const color_map* colors = nullptr;
	switch (bitmap.ColorSpace()) {
		case B_RGB32:
			channels = 3;
			colorType = PNG_COLOR_TYPE_RGB;
			break;
		case B_RGBA32:
			channels = 4;
			colorType = PNG_COLOR_TYPE_RGBA;
			break;
		// Palette pixels go out as RGBA, so that the transparent index can get an alpha of 0.
		case B_CMAP8:
			colors = system_colors();
			if (colors == nullptr)
				return B_UNSUPPORTED;
			channels = 4;
			colorType = PNG_COLOR_TYPE_RGBA;
			break;
		case B_GRAY8:
			channels = 1;
			colorType = PNG_COLOR_TYPE_GRAY;
			break;
		default:
			return B_UNSUPPORTED;
	}

	std::vector<uint8> pixels((size_t)width * height * channels);
	std::vector<png_bytep> rows(height);
	for (png_uint_32 y = 0; y < height; y++) {
		// Source rows are bytesPerRow apart and may end in padding; output rows are packed, so 10
		// RGB pixels take 30 bytes.
		const uint8* source = bits + (size_t)y * bytesPerRow;
		uint8* out = pixels.data() + (size_t)y * width * channels;
		rows[y] = out;
		for (png_uint_32 x = 0; x < width; x++) {
			switch (bitmap.ColorSpace()) {
				case B_RGB32:
				case B_RGBA32:
					// The bitmap stores blue first, PNG wants red first.
					out[0] = source[x * 4 + 2];
					out[1] = source[x * 4 + 1];
					out[2] = source[x * 4 + 0];
					if (channels == 4)
						out[3] = source[x * 4 + 3];
					break;
				case B_CMAP8:
				{
					uint8 index = source[x];
					rgb_color c = colors->color_list[index];
					out[0] = c.red;
					out[1] = c.green;
					out[2] = c.blue;
					out[3] = index == B_TRANSPARENT_MAGIC_CMAP8 ? 0 : 255;
					break;
				}
				default:
					out[0] = source[x];
					break;
			}
			out += channels;
		}
	}

	// Beside the destination, so that rename stays within one filesystem and replaces path in one
	// step.
	std::string temporary = std::string(path) + ".XXXXXX";
	int fd = mkstemp(temporary.data());
	if (fd < 0)
		return StatusFromErrno(errno);
	// mkstemp makes the file private; a snapshot is an ordinary file.
	fchmod(fd, 0644);
	FILE* file = fdopen(fd, "wb");
	if (file == nullptr) {
		status_t status = StatusFromErrno(errno);
		close(fd);
		unlink(temporary.c_str());
		return status;
	}

	bool encoded = Encode(file, width, height, colorType, rows.data());
	// Holds the first failure: fclose runs in every case, but its errno counts only when nothing
	// failed before it.
	int error = 0;
	if (!encoded)
		error = EIO;
	else if (fflush(file) != 0 || fsync(fileno(file)) != 0)
		error = errno;
	if (fclose(file) != 0 && error == 0)
		error = errno;
	if (error == 0 && rename(temporary.c_str(), path) != 0)
		error = errno;
	if (error != 0) {
		unlink(temporary.c_str());
		return StatusFromErrno(error);
	}
	return B_OK;
}

} // namespace

} // namespace BPrivate


extern "C" BPrivate::PngWriterFunction
be_png_writer_module()
{
	return BPrivate::Write;
}
