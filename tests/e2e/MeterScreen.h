// The meter as it shows on an X screen, read back by a test: the bar as
// the meter paints it, where the meter's icon window is, whether that
// window shows the bar with its tray's own background around it, and the
// menus that open.
#ifndef METER_SCREEN_H
#define METER_SCREEN_H

#include <string>
#include <vector>

#include <X11/Xlib.h>

#include <SupportDefs.h>

#include "X11TestKit.h"

namespace MeterScreen {

// The meter's default look: a 9 by 16 bar in these colours.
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
Picture Bar(int used, uint32 blended, int shownHeight = kBarHeight);
// Whether the picture is a bar the meter paints for some sample (shown in
// the picture's height), and how many of its rows show used memory.
bool IsBar(const Picture& picture, int* used, std::string* why);

// The meter's icon window: the one that speaks XEmbed and bears the
// item's name. None when there is none under `under` (None: the root).
Window FindIcon(X11TestKit::XProbe& probe, const std::string& name,
	Window under = None);
// Where the bar lies on the screen: centred in the icon window, or as high
// as the window when that is lower than the bar.
bool BarArea(X11TestKit::XProbe& probe, Window icon, int* x, int* y, int* width,
	int* height);
// Whether the icon window shows the bar, about as full as the kernel says,
// and around it only what the tray shows just beside the window on the
// same row (its own background, not pixels left over from the screen).
bool ShowsMeter(X11TestKit::XProbe& probe, Window icon, std::string* why);

// Override-redirect windows (menus) as they are mapped, seen from a
// connection of their own.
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
