/*
 * Reads the meter's windows back from an X server and compares them with what they should show.
 * Screen pixels become a Picture, which IsBar matches against bars drawn by Bar, while ShowsMeter
 * adds the kernel's memory count and the tray's background to the check. Other helpers find
 * windows, drive the menu and the preferences, parse tool tips and hold memory to change the
 * reading. Checks that take a why pointer explain a mismatch there.
 */
#include "MeterScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/mman.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "ToolTipPicture.h"

namespace MeterScreen {

using X11TestKit::XProbe;

namespace {

// Compares each of the three colour bytes by itself, bounds included and in either order. Between
// 0x202040 and 0x6eb4ff, 0x476a9f passes, but 0x476a30 fails because its blue 0x30 is below 0x40.
bool
Between(uint32 value, uint32 a, uint32 b)
{
	for (int shift = 0; shift < 24; shift += 8) {
		uint32 v = (value >> shift) & 0xff;
		uint32 low = std::min((a >> shift) & 0xff, (b >> shift) & 0xff);
		uint32 high = std::max((a >> shift) & 0xff, (b >> shift) & 0xff);
		if (v < low || v > high)
			return false;
	}
	return true;
}

} // namespace


std::string
Hex(uint32 pixel)
{
	char text[16];
	snprintf(text, sizeof(text), "%06x", pixel);
	return text;
}


Picture
ScreenPicture(XProbe& probe, int x, int y, int width, int height)
{
	Picture picture;
	// The area must lie within the root window, or the server answers with a BadMatch error.
	XImage* image = XGetImage(probe.Connection(), probe.Root(), x, y, width,
		height, AllPlanes, ZPixmap);
	// A failed read gives a 0x0 picture, which IsBar turns down by its size.
	if (image == nullptr)
		return picture;
	picture.width = width;
	picture.height = height;
	for (int row = 0; row < height; row++) {
		for (int column = 0; column < width; column++) {
			// Drops the bits above the 24 colour bits, so that pixels compare equal to constants
			// such as kFrame.
			picture.pixels.push_back(
				(uint32)XGetPixel(image, column, row) & 0xffffff);
		}
	}
	XDestroyImage(image);
	return picture;
}


double
UsedMemory()
{
	std::ifstream meminfo("/proc/meminfo");
	std::string key;
	double total = -1;
	double available = -1;
	double value;
	std::string unit;
	// Reads triples such as a key, a number and "kB". A line without a unit puts the triples out
	// of step and ends the loop early, which does not matter here because both wanted lines stand
	// near the top of the file.
	while (meminfo >> key >> value >> unit) {
		if (key == "MemTotal:")
			total = value;
		else if (key == "MemAvailable:")
			available = value;
	}
	if (total <= 0 || available < 0)
		return -1;
	// Both figures are in the same unit, so it cancels out.
	return (total - available) / total;
}


Picture
Bar(int used, uint32 blended, int shownHeight, int width)
{
	Picture bar;
	bar.width = width;
	bar.height = kBarHeight;
	bar.pixels.assign(width * kBarHeight, kFrame);
	// With used = 3, rows 12 to 14 are active, row 11 is blended and rows 1 to 10 are idle. Rows 0
	// and 15 and the outer columns keep the frame colour from the assign above.
	for (int row = 1; row <= kInsideRows; row++) {
		uint32 colour;
		if (row > kInsideRows - used)
			colour = kActive;
		else if (used > 0 && row == kInsideRows - used)
			colour = blended;
		else if (used == 0 && row == kInsideRows)
			colour = kFrame;
		else
			colour = kIdle;
		for (int column = 1; column < width - 1; column++)
			bar.pixels[row * width + column] = colour;
	}
	if (shownHeight >= kBarHeight || shownHeight < 2)
		return bar;

	Picture shown;
	shown.width = width;
	shown.height = shownHeight;
	for (int row = 0; row < shownHeight; row++) {
		// For a height of 10, row 0 stays the top frame and rows 1 to 9 come from rows 7 to 15 of
		// the full bar, so rows 1 to 6 are left out.
		int from = row == 0 ? 0 : kBarHeight - shownHeight + row;
		shown.pixels.insert(shown.pixels.end(),
			bar.pixels.begin() + from * width,
			bar.pixels.begin() + (from + 1) * width);
	}
	return shown;
}


// Works by trial: for each possible count it takes the blended colour from the picture itself,
// draws that bar and asks for an exact match. The lowest matching count wins, so four solid active
// rows read as three used rows below a blended one that has reached the active colour.
bool
IsBar(const Picture& picture, int* used, std::string* why, int width)
{
	if (picture.width != width || picture.height > kBarHeight
		|| picture.height < 2) {
		*why = "not " + std::to_string(width) + " wide and up to "
			+ std::to_string(kBarHeight)
			+ " high: " + std::to_string(picture.width) + "x"
			+ std::to_string(picture.height);
		return false;
	}
	// At most all but one row is active: the top inside row is at least
	// the blended one. (A bar shown in fewer rows may hide it.)
	int hidden = kBarHeight - picture.height;
	for (int rows = 0; rows < kInsideRows; rows++) {
		// Row of the blended line within the picture. With three used rows it is 11 at full
		// height, and 5 in a picture 10 high, where 6 rows are hidden. Below 1 the line is hidden,
		// and kIdle serves as a filler that Bar does not show.
		int blendedRow = kInsideRows - rows - hidden;
		uint32 blended = rows > 0 && blendedRow >= 1 ? picture.At(1, blendedRow)
													 : kIdle;
		if (rows > 0 && !Between(blended, kIdle, kActive))
			continue;
		if (picture == Bar(rows, blended, picture.height, width)) {
			*used = rows;
			return true;
		}
	}
	std::string text = "no bar: rows (column 0 | 1 | "
		+ std::to_string(width - 1) + ")";
	for (int row = 0; row < picture.height; row++) {
		text += "\n  " + std::to_string(row) + ": " + Hex(picture.At(0, row))
			+ " " + Hex(picture.At(1, row)) + " "
			+ Hex(picture.At(picture.width - 1, row));
	}
	*why = text;
	return false;
}


Window
FindWindow(XProbe& probe, Window under,
	const std::function<bool(Window)>& matches)
{
	Window root;
	Window parent;
	Window* children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(probe.Connection(), under, &root, &parent, &children, &count)
		== 0)
		return None;
	// Copied so that Xlib's array can be freed before the search goes deeper and the returns
	// inside the loop have nothing to release.
	std::vector<Window> list(children, children + count);
	if (children != nullptr)
		XFree(children);
	for (Window child : list) {
		if (matches(child))
			return child;
		Window found = FindWindow(probe, child, matches);
		if (found != None)
			return found;
	}
	return None;
}


Window
FindIcon(XProbe& probe, const std::string& name, Window under)
{
	return FindWindow(probe, under == None ? probe.Root() : under,
		[&](Window window) {
			return probe.Property(window, "_NET_WM_NAME") == name
				&& !probe.Cardinals(window, "_XEMBED_INFO").empty();
		});
}


// Writes the results only on success. A 22x24 icon window at (100, 0) puts a bar 9 wide at (106,
// 4), the halves rounded down; a window 10 high gives a height of 10 and no vertical offset.
bool
BarArea(XProbe& probe, Window icon, int* x, int* y, int* width, int* height,
	int barWidth)
{
	int left, top, iconWidth, iconHeight;
	if (!probe.Geometry(icon, &left, &top, &iconWidth, &iconHeight)
		|| iconWidth < barWidth || iconHeight < 2)
		return false;
	*width = barWidth;
	*height = std::min(iconHeight, kBarHeight);
	*x = left + (iconWidth - barWidth) / 2;
	*y = top + (iconHeight - *height) / 2;
	return true;
}


bool
ShowsMeter(XProbe& probe, Window icon, std::string* why, int barWidth)
{
	int x, y, width, height;
	if (!BarArea(probe, icon, &x, &y, &width, &height, barWidth)) {
		*why = "the icon window has no room for a bar "
			+ std::to_string(barWidth) + " wide";
		return false;
	}
	// The bar's own pixels are checked first, exactly; the fill is then compared with the kernel's
	// count, and the surroundings come last.
	int used = -1;
	if (!IsBar(ScreenPicture(probe, x, y, width, height), &used, why, barWidth))
		return false;
	double fraction = UsedMemory();
	// Memory moves a little between the meter's sample and ours.
	int wanted = (int)(fraction * kInsideRows);
	// With half the memory used, wanted is 7 and counts of 6 to 8 pass. A negative fraction means
	// the kernel's count could not be read, and the comparison is left out.
	if (fraction >= 0 && std::abs(used - wanted) > 1) {
		*why = std::to_string(used) + " rows used on the screen, "
			+ std::to_string(wanted) + " by the kernel's count";
		return false;
	}

	// Around the bar: what the tray shows just left or right of the icon
	// window, row by row.
	int left, top, iconWidth, iconHeight;
	if (!probe.Geometry(icon, &left, &top, &iconWidth, &iconHeight))
		return false;
	::Display* display = probe.Connection();
	int screenWidth = DisplayWidth(display, DefaultScreen(display));
	// Takes one extra column on each side where the screen has one. An icon at left = 100 is read
	// from 99 and offset is 1; at left = 0 there is no column before it and offset is 0.
	Picture around = ScreenPicture(probe, std::max(left - 1, 0), top,
		std::min(iconWidth + 2, screenWidth - std::max(left - 1, 0)),
		iconHeight);
	int offset = left - std::max(left - 1, 0);
	for (int row = 0; row < iconHeight; row++) {
		std::vector<uint32> tray;
		if (offset == 1)
			tray.push_back(around.At(0, row));
		if (offset + iconWidth < around.width)
			tray.push_back(around.At(offset + iconWidth, row));
		// An icon window as wide as the screen has no tray pixel beside it to compare with.
		if (tray.empty())
			continue;
		for (int column = 0; column < iconWidth; column++) {
			// Position relative to the bar; pixels inside it were already matched by IsBar.
			int bx = left + column - x;
			int by = top + row - y;
			if (bx >= 0 && bx < width && by >= 0 && by < height)
				continue;
			uint32 pixel = around.At(offset + column, row);
			// Either neighbour's colour will do, since the tray may differ between the two sides.
			if (std::find(tray.begin(), tray.end(), pixel) == tray.end()) {
				*why = "(" + std::to_string(column) + ", " + std::to_string(row)
					+ ") of the " + std::to_string(iconWidth) + "x"
					+ std::to_string(iconHeight) + " icon window is "
					+ Hex(pixel) + ", the tray beside it " + Hex(tray.front());
				return false;
			}
		}
	}
	return true;
}


bool
MenuItemPoint(XProbe& probe, Window menu, int item, int* x, int* y)
{
	int left, top, width, height;
	if (!probe.Geometry(menu, &left, &top, &width, &height))
		return false;
	// A menu 72 high gives items of (72 - 4 - 8) / 3 = 20. The middles then lie 12, 40 and 60
	// below the top, as the separator shifts only the items after the first. The item must be 0 to
	// 2; this is not checked.
	int itemHeight = (height - 2 * kMenuBorder - kMenuSeparator) / 3;
	*x = left + width / 2;
	*y = top + kMenuBorder + item * itemHeight + (item > 0 ? kMenuSeparator : 0)
		+ itemHeight / 2;
	return true;
}


bool
TypeIconWidth(XProbe& probe, Window preferences, int width)
{
	int x, y, windowWidth, windowHeight;
	if (!probe.Geometry(preferences, &x, &y, &windowWidth, &windowHeight))
		return false;
	if (X11TestKit::RunProgram(
			{ "xdotool", "mousemove", std::to_string(x + windowWidth - 10),
				std::to_string(y + windowHeight - 10) })
		!= 0)
		return false;
	// Tab steps through the picker and the three colour choices to the
	// width field, which selects its text; the typed width replaces it.
	std::vector<std::string> keys{ "xdotool", "key", "--delay", "50", "Tab",
		"Tab", "Tab", "Tab", "Tab" };
	// A width of 12 adds the keys "1" and "2"; all keys go out in a single xdotool call, in order.
	for (char digit : std::to_string(width))
		keys.push_back(std::string(1, digit));
	keys.push_back("Return");
	return X11TestKit::RunProgram(keys) == 0;
}


PopupWatch::PopupWatch() :
	fConnection(XOpenDisplay(nullptr))
{
	XSelectInput(fConnection, DefaultRootWindow(fConnection),
		SubstructureNotifyMask);
	// Waits until the server has handled the event selection, so that a menu opened right after
	// construction is not missed.
	XSync(fConnection, False);
}


PopupWatch::~PopupWatch()
{
	XCloseDisplay(fConnection);
}


const std::vector<Window>&
PopupWatch::Mapped()
{
	// Takes only events that have already arrived and never waits for one, so a test polls this
	// until its menu turns up. The list keeps growing over the calls and is not cleared.
	while (XPending(fConnection) > 0) {
		XEvent event;
		XNextEvent(fConnection, &event);
		if (event.type == MapNotify && event.xmap.override_redirect
			&& !IsToolTip(fConnection, event.xmap.window))
			fMapped.push_back(event.xmap.window);
	}
	return fMapped;
}


bool
IsToolTip(::Display* display, Window window)
{
	Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
	Atom toolTip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
	Atom actual = None;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char* data = nullptr;
	bool found = false;
	// The length of 8 counts 32-bit units, so up to eight atoms are read; a window may list
	// several types.
	if (XGetWindowProperty(display, window, type, 0, 8, False, XA_ATOM, &actual,
			&format, &count, &after, &data)
			== Success
		&& data != nullptr && format == 32) {
		// Xlib returns format 32 data as an array of longs, even where a long has 64 bits, so it
		// is read as Atom and not as a 32-bit type.
		const Atom* atoms = reinterpret_cast<const Atom*>(data);
		for (unsigned long i = 0; i < count; i++)
			found = found || atoms[i] == toolTip;
	}
	if (data != nullptr)
		XFree(data);
	return found;
}


Window
ShownToolTip(X11TestKit::XProbe& probe)
{
	Window root, parent;
	Window* children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(probe.Connection(), probe.Root(), &root, &parent, &children,
			&count)
		== 0)
		return None;
	Window found = None;
	// Stops through its condition rather than a return, so that the children are freed below. The
	// server lists them from the bottom of the stack up, so the lowest tip wins.
	for (unsigned int i = 0; i < count && found == None; i++) {
		if (probe.IsShowing(children[i])
			&& IsToolTip(probe.Connection(), children[i]))
			found = children[i];
	}
	if (children != nullptr)
		XFree(children);
	return found;
}


bool
TipShowsItsText(XProbe& probe, Window tip, std::string* why)
{
	std::string text = probe.Name(tip);
	// The window's name serves as the tip's text, which is drawn afresh here to get the expected
	// pixels.
	BPrivate::ToolTipPicture wanted = BPrivate::DrawToolTip(text, 1);
	int x, y, width, height;
	if (!probe.Geometry(tip, &x, &y, &width, &height)) {
		*why = "no geometry";
		return false;
	}
	// Sizes must agree first, because the loop below indexes wanted.pixels by the window's width
	// and height.
	if (width != wanted.width || height != wanted.height) {
		*why = "a " + std::to_string(width) + "x" + std::to_string(height)
			+ " window for a " + std::to_string(wanted.width) + "x"
			+ std::to_string(wanted.height) + " picture";
		return false;
	}
	Picture shown = ScreenPicture(probe, x, y, width, height);
	for (int row = 0; row < height; row++) {
		for (int column = 0; column < width; column++) {
			// Clears the top byte, which ScreenPicture clears in the screen's pixels too.
			uint32 pixel = wanted.pixels[row * width + column] & 0xffffff;
			if (shown.At(column, row) != pixel) {
				*why = Hex(shown.At(column, row)) + " at ("
					+ std::to_string(column) + ", " + std::to_string(row)
					+ "), not " + Hex(pixel);
				return false;
			}
		}
	}
	return true;
}


namespace {

// "5.2 GiB" or "812 MiB" at the front of text, in GiB; the rest after it.
bool
ParseAmount(const char* text, double* gib, const char** rest)
{
	char* end = nullptr;
	double value = strtod(text, &end);
	if (end == text)
		return false;
	// The unit must follow after exactly one space. "812 MiB" yields 812 / 1024, about 0.79, and
	// rest then points just past the unit.
	if (strncmp(end, " GiB", 4) == 0)
		*gib = value;
	else if (strncmp(end, " MiB", 4) == 0)
		*gib = value / 1024;
	else
		return false;
	*rest = end + 4;
	return true;
}


// Moves the text pointer past the expected words only when they match, so calls can be chained
// with && and stop at the first mismatch.
bool
Skip(const char** text, const char* expected)
{
	size_t length = strlen(expected);
	if (strncmp(*text, expected, length) != 0)
		return false;
	*text += length;
	return true;
}

} // namespace


// The figures are filled in as the text is read, so after a false return some of them may already
// be set.
bool
ParseTip(const std::string& text, TipFigures* figures)
{
	const char* at = text.c_str();
	char* end = nullptr;
	if (!Skip(&at, "Memory in use: ") || !ParseAmount(at, &figures->used, &at)
		|| !Skip(&at, " of ") || !ParseAmount(at, &figures->total, &at)
		|| !Skip(&at, " ("))
		return false;
	figures->percent = (int)strtol(at, &end, 10);
	at = end;
	// The line break is required, and so is the end of the text after "available": anything that
	// follows makes the parse fail.
	return Skip(&at, "%)\n") && ParseAmount(at, &figures->available, &at)
		&& Skip(&at, " available") && *at == '\0';
}


bool
TipMatchesKernel(const TipFigures& figures, std::string* why)
{
	std::ifstream meminfo("/proc/meminfo");
	std::string key, unit;
	double value, total = -1, available = -1;
	while (meminfo >> key >> value >> unit) {
		// The kernel reports kB, so dividing by 1024 * 1024 gives GiB, the unit of the tip's
		// figures.
		if (key == "MemTotal:")
			total = value / (1024 * 1024);
		else if (key == "MemAvailable:")
			available = value / (1024 * 1024);
	}
	double used = total - available;
	// The message is written before the comparison, so *why is set on success as well.
	std::ostringstream said;
	said << "the tip says " << figures.used << " of " << figures.total
		 << " GiB (" << figures.percent << "%), " << figures.available
		 << " available; the kernel " << used << " of " << total << ", "
		 << available << " available";
	*why = said.str();
	// What one figure's rounding may hide: a tenth under 100 GiB, a whole
	// GiB above. Used and available move while the test looks; the total
	// does not, and the tip's own figures agree with each other.
	double rounding = total < 99.95 ? 0.05 : 0.5;
	double moves = 0.5;
	double ownPercent = figures.total > 0 ? 100 * figures.used / figures.total
										  : -1;
	// Below 99.95 GiB three rounded figures may be off by 3 * 0.05 = 0.15 together, and used or
	// available may differ from the kernel's by 0.55. For 5.2 of 15.6 GiB ownPercent is 33.3, so a
	// percent of 33 or 34 passes.
	return std::abs(figures.total - total) <= rounding
		&& std::abs(figures.used + figures.available - figures.total)
		<= 3 * rounding
		&& std::abs(figures.percent - ownPercent) <= 1
		&& std::abs(figures.used - used) <= moves + rounding
		&& std::abs(figures.available - available) <= moves + rounding;
}


HeldMemory::HeldMemory(size_t bytes) :
	fBytes(nullptr),
	fSize(bytes)
{
	void* bytesMapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
		MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	// On failure fBytes stays null, so IsHeld reports false and the destructor unmaps nothing.
	if (bytesMapped == MAP_FAILED)
		return;
	// Pages the kernel has not given yet are not used: each is written.
	memset(bytesMapped, 0x5a, bytes);
	fBytes = bytesMapped;
}


HeldMemory::~HeldMemory()
{
	if (fBytes != nullptr)
		munmap(fBytes, fSize);
}

} // namespace MeterScreen
