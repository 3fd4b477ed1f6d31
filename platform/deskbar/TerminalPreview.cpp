#include "TerminalPreview.h"

#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <Bitmap.h>

static const int32 kCellsPerPixel = 2;

static const char kHideCursor[] = "\x1b[?25l";
static const char kResetColors[] = "\x1b[0m";
static const char kShowCursor[] = "\x1b[?25h";


static void
write_all(int fd, const char* data, size_t size)
{
	while (size > 0) {
		ssize_t written = write(fd, data, size);
		if (written <= 0)
			return;
		data += written;
		size -= written;
	}
}


static void
append_number(std::string& out, uint32 value)
{
	char digits[12];
	int length = 0;
	do {
		digits[length++] = (char)('0' + value % 10);
		value /= 10;
	} while (value != 0);
	while (length > 0)
		out += digits[--length];
}


static void
append_color(std::string& out, const char* prefix, const uint8* pixel)
{
	out += prefix;
	append_number(out, pixel[2]);
	out += ';';
	append_number(out, pixel[1]);
	out += ';';
	append_number(out, pixel[0]);
	out += 'm';
}


TerminalPreview::TerminalPreview(int fd) :
	fFd(fd),
	fTerminalTaken(false),
	fRowsShown(0)
{
}


TerminalPreview::~TerminalPreview()
{
	if (fRowsShown > 0)
		write_all(fFd, kResetColors, sizeof(kResetColors) - 1);
	if (fTerminalTaken) {
		write_all(fFd, kShowCursor, sizeof(kShowCursor) - 1);
		// What was typed unseen goes, rather than to the shell that follows.
		tcflush(fFd, TCIFLUSH);
		tcsetattr(fFd, TCSADRAIN, &fSavedMode);
	}
}


// A service started in the background of a shell leaves the terminal's
// modes and cursor to the shell; changing them from there would stop it
// (SIGTTOU) or upset the shell's line.
void
TerminalPreview::_TakeTerminal()
{
	if (!isatty(fFd) || tcgetpgrp(fFd) != getpgrp()
		|| tcgetattr(fFd, &fSavedMode) != 0)
		return;
	struct termios mode = fSavedMode;
	mode.c_lflag &= ~(tcflag_t)ECHO;
	if (tcsetattr(fFd, TCSANOW, &mode) != 0)
		return;
	fTerminalTaken = true;
	write_all(fFd, kHideCursor, sizeof(kHideCursor) - 1);
}


void
TerminalPreview::Show(const BBitmap& bitmap, BRect area, int32 scale)
{
	if (scale < 1)
		scale = 1;
	BRect bounds = bitmap.Bounds();
	BRect units(0, 0, (bounds.IntegerWidth() + 1) / scale - 1,
		(bounds.IntegerHeight() + 1) / scale - 1);
	area = area & units;
	if (!area.IsValid())
		return;
	int32 width = area.IntegerWidth() + 1;
	int32 height = area.IntegerHeight() + 1;
	// From here on a row is one unit's, and a pixel one unit's first.
	int32 bytesPerRow = bitmap.BytesPerRow() * scale;
	int32 pixelBytes = 4 * scale;
	const uint8* bits = (const uint8*)bitmap.Bits()
		+ (int32)area.top * bytesPerRow + (int32)area.left * pixelBytes;

	if (fRowsShown == 0)
		_TakeTerminal();

	fBuffer.clear();
	// Back to where the last frame began, then over it line by line.
	if (fRowsShown > 0) {
		fBuffer += "\x1b[";
		append_number(fBuffer, fRowsShown);
		fBuffer += 'A';
	}

	int32 rows = (height + 1) / 2;
	for (int32 row = 0; row < rows; row++) {
		fBuffer += '\r';
		const uint8* upper = bits + (row * 2) * bytesPerRow;
		const uint8* lower = row * 2 + 1 < height ? upper + bytesPerRow : NULL;
		for (int32 x = 0; x < width; x++) {
			append_color(fBuffer, "\x1b[38;2;", upper + x * pixelBytes);
			if (lower != NULL)
				append_color(fBuffer, "\x1b[48;2;", lower + x * pixelBytes);
			else
				fBuffer += "\x1b[49m";
			for (int32 cell = 0; cell < kCellsPerPixel; cell++)
				fBuffer += "\xe2\x96\x80";
		}
		fBuffer += "\x1b[0m\x1b[K\n";
	}
	// A tray that got smaller leaves lines of the last frame below; they are
	// blanked and stay part of the area the next frame starts from.
	for (int32 row = rows; row < fRowsShown; row++)
		fBuffer += "\r\x1b[K\n";
	if (rows > fRowsShown)
		fRowsShown = rows;

	write_all(fFd, fBuffer.data(), fBuffer.size());
}
