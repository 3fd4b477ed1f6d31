// A tray item's own icon theme, for status notifier hosts that look an
// icon up by name (IconName in the theme directory IconThemePath) at
// their own icon size: one directory for each size and scale a host is
// likely to ask for, each holding the item drawn exactly for that size
// (ItemPixmap.h), so that a host whose size no single set of pixmaps can
// serve still shows the item pixel for pixel.
//
// Each change is written under a new name: a host keeps what it loaded
// under a name, and a name it has not seen is one it must load. Hosts
// learn a name only when all its files are whole, so that none reads half
// of one; the names before the previous one are removed, so that a host
// that asks late still finds what it was told of. The theme's directory
// is given a new time with each change: hosts that keep a theme loaded
// look at it again only then.
//
// The theme lives in <runtime directory>/deskbar-icons/<pid>-<serial>,
// private to the user (0700 all the way); it goes with the object, and
// what a process that ended without removing its own left there goes
// with the next one that opens a theme.
//
// Called in one thread (the item's surface's); it owns its directory, the
// descriptors open on it and its buffers. Once opened and laid out, a
// write allocates nothing.
#ifndef STATUS_NOTIFIER_ITEM_ICON_THEME_H
#define STATUS_NOTIFIER_ITEM_ICON_THEME_H

#include <cstdint>
#include <string>
#include <vector>

#include "ItemPixmap.h"

namespace BPrivate {

class ItemIconTheme {
public:
	ItemIconTheme() = default;
	~ItemIconTheme();

	ItemIconTheme(const ItemIconTheme&) = delete;
	ItemIconTheme& operator=(const ItemIconTheme&) = delete;

	// Makes the theme's directory for the item `serial` of this process
	// under base (the user's runtime directory), clearing what dead
	// processes left beside it.
	bool Open(const std::string& base, int32_t serial, std::string* error);
	bool IsOpen() const { return !fPath.empty(); }

	// As ItemPixmap::LayOut, for every size of the theme.
	void LayOut(int32_t width, int32_t height, int32_t drawnScale);
	// Takes the changed pixels in (ItemPixmap::Convert) and writes the
	// item under a new name. False when it could not: Name() is then
	// empty, and a host falls back to the pixmaps.
	bool Write(const uint32_t* pixels, int32_t stride,
		const PixelArea& changed);

	// The directory to give as IconThemePath, and the icon's current name.
	const std::string& Path() const { return fPath; }
	const std::string& Name() const { return fName; }

private:
	struct Directory {
		Directory() = default;
		Directory(Directory&& other) noexcept;
		~Directory();
		int fd = -1; // open on the directory
		ItemPixmap pixmap;
	};

	bool WriteIndex(std::string* error);
	void Close();
	bool WriteIcon(const Directory& directory, const char* file);
	void RemoveIcons(const std::string& name);

	std::string fPath;
	std::string fName;
	std::string fPrevious; // still there for hosts that ask late
	std::string fNext;     // being written
	int fTheme = -1;       // open on the theme's own directory
	std::string fPrefix;   // of every name this theme makes
	uint64_t fGeneration = 0;
	std::vector<Directory> fDirectories;
	std::vector<uint8_t> fFile; // a PNG file as it is written
};

// Removes <base>/deskbar-icons/<pid>-* of processes that have ended.
void RemoveLeftIconThemes(const std::string& base);

} // namespace BPrivate

#endif // STATUS_NOTIFIER_ITEM_ICON_THEME_H
