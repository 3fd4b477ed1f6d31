// The meter as it shows on an X screen, read back by a test: the bar as
// the meter paints it, where the meter's icon window is, whether that
// window shows the bar with its tray's own background around it, the
// menus that open, and the preferences window driven from the keyboard.
#ifndef METER_SCREEN_H
#define METER_SCREEN_H

#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include <SupportDefs.h>

#include "X11TestKit.h"

namespace MeterScreen {

// The meter's default look: a 9 by 16 bar in these colours. Its width is
// a setting; its height is not.
constexpr int kBarWidth = 9;
constexpr int kBarHeight = 16;
constexpr uint32 kFrame = 0x202020;
constexpr uint32 kIdle = 0x202040;
constexpr uint32 kActive = 0x6eb4ff;
// The bar's inside has this many rows, each worth 1/14 of the memory.
constexpr int kInsideRows = kBarHeight - 2;

// A block of pixels as 0xRRGGBB, row by row.
struct Picture {
	int width = 0;
	int height = 0;
	std::vector<uint32> pixels;

	uint32 At(int x, int y) const { return pixels[y * width + x]; }
	bool operator==(const Picture&) const = default;
};

std::string Hex(uint32 pixel);
Picture ScreenPicture(X11TestKit::XProbe& probe, int x, int y, int width,
	int height);

// What memory the kernel counts as used (total less available), as a
// fraction; -1 when it cannot be read.
double UsedMemory();

// The bar with `used` rows in the active colour and, when there are any,
// the row above them in `blended`; the rest of the inside is idle, except
// that with no used row the lowest inside row keeps the frame colour.
// Shown in fewer rows than it has, the bar keeps its top row and as many
// of its lowest rows as fit.
Picture Bar(int used, uint32 blended, int shownHeight = kBarHeight,
	int width = kBarWidth);
// Whether the picture is a bar of that width the meter paints for some
// sample (shown in the picture's height), and how many of its rows show
// used memory.
bool IsBar(const Picture& picture, int* used, std::string* why,
	int width = kBarWidth);

// The first window under `under` (depth first, itself excluded) that
// `matches`; None when there is none.
Window FindWindow(X11TestKit::XProbe& probe, Window under,
	const std::function<bool(Window)>& matches);
// The meter's icon window: the one that speaks XEmbed and bears the
// item's name. None when there is none under `under` (None: the root).
Window FindIcon(X11TestKit::XProbe& probe, const std::string& name,
	Window under = None);
// Where a bar of that width lies on the screen: centred in the icon
// window, or as high as the window when that is lower than the bar.
bool BarArea(X11TestKit::XProbe& probe, Window icon, int* x, int* y, int* width,
	int* height, int barWidth = kBarWidth);
// Whether the icon window shows the bar at that width, about as full as
// the kernel says, and around it only what the tray shows just beside the
// window on the same row (its own background, not pixels left over from
// the screen).
bool ShowsMeter(X11TestKit::XProbe& probe, Window icon, std::string* why,
	int barWidth = kBarWidth);

// How the meter's menu is drawn: a border around a column of equally high
// items, 0 "Preferences", 1 "About..." and 2 "Quit", with a thinner
// separator between the first two.
constexpr int kMenuBorder = 2;
constexpr int kMenuSeparator = 8;
// The middle of the item in the menu window, on the screen.
bool MenuItemPoint(X11TestKit::XProbe& probe, Window menu, int item, int* x,
	int* y);

// Types a new icon width into the preferences window with xdotool, from
// the keyboard alone, and commits it with Return. Without a window manager
// keys go to the window under the pointer, so the pointer is left over
// the window's empty lower right, where it clicks nothing (and where a
// following Control+W reaches the window too).
bool TypeIconWidth(X11TestKit::XProbe& probe, Window preferences, int width);

// Whether the window is of type _NET_WM_WINDOW_TYPE_TOOLTIP.
bool IsToolTip(::Display* display, Window window);
// The tool tip shown now (a mapped one among the root's children); None
// when none shows.
Window ShownToolTip(X11TestKit::XProbe& probe);

// Whether the tip window shows the picture of the text it bears as the
// platform draws it at scale 1; the first difference in *why.
bool TipShowsItsText(X11TestKit::XProbe& probe, Window tip, std::string* why);

// The figures of the meter's tool tip ("Memory in use: 5.2 GiB of 15.6 GiB
// (33%)" and "10.4 GiB available" below it), in GiB.
struct TipFigures {
	double used = -1;
	double total = -1;
	int percent = -1;
	double available = -1;
};
// False when the text is not such a tip.
bool ParseTip(const std::string& text, TipFigures* figures);
// Whether the figures are those of the kernel's count now, within what
// memory moves while a test looks (0.3 GiB and 3%); why not in *why.
bool TipMatchesKernel(const TipFigures& figures, std::string* why);

// Memory the test holds (written to, so that the kernel counts it as used)
// for as long as it lives: a change of memory a meter must follow.
class HeldMemory {
public:
	explicit HeldMemory(size_t bytes);
	~HeldMemory();

	HeldMemory(const HeldMemory&) = delete;
	HeldMemory& operator=(const HeldMemory&) = delete;

	bool IsHeld() const { return fBytes != nullptr; }

private:
	void* fBytes;
	size_t fSize;
};

// Override-redirect windows but tool tips (menus) as they are mapped, seen
// from a connection of their own.
class PopupWatch {
public:
	PopupWatch();
	~PopupWatch();

	PopupWatch(const PopupWatch&) = delete;
	PopupWatch& operator=(const PopupWatch&) = delete;

	// In the order they were mapped since the watch began.
	const std::vector<Window>& Mapped();

private:
	::Display* fConnection;
	std::vector<Window> fMapped;
};

} // namespace MeterScreen

#endif // METER_SCREEN_H
