/*
 * Shows the tray in a terminal, for a service without a screen whose output
 * is a terminal: each pixel becomes two character cells wide and half a cell
 * high (upper half blocks in 24-bit colour), redrawn in place at every
 * change. Runs in the tray window's thread; reuses one buffer, so a frame
 * allocates nothing once the tray's size is steady.
 *
 * While it shows, and only when the process is in the foreground of that
 * terminal, the cursor is hidden and typing is not echoed, so that keys do
 * not tear the picture; the destructor puts the terminal back as it found
 * it. The service ends through its own loop on SIGINT and SIGTERM, so
 * Ctrl-C reaches the destructor too.
 */
#ifndef TERMINAL_PREVIEW_H
#define TERMINAL_PREVIEW_H

#include <termios.h>

#include <string>

#include <Rect.h>

class BBitmap;

class TerminalPreview {
public:
	explicit TerminalPreview(int fd);
	~TerminalPreview();

	// Shows the part area of bitmap, whose units are scale x scale pixels
	// (one pixel of each unit stands for it).
	void Show(const BBitmap& bitmap, BRect area, int32 scale = 1);

private:
	void _TakeTerminal();

	int fFd;
	bool fTerminalTaken;
	struct termios fSavedMode;
	int32 fRowsShown;
	std::string fBuffer;
};

#endif // TERMINAL_PREVIEW_H
