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
// that asks late still finds what it was told of. A size's file of the
// name removed is the one the new name takes, renamed and written over:
// making and removing a file in memory costs several times more. (A host
// that opened that file, two changes late, and reads it just then may
// read it half written over: it shows one picture amiss until the next
// change.) The theme's directory
// is given a new time with each change: hosts that keep a theme loaded
// look at it again only then.
//
// Hosts read the theme at one size each, and a file written at a size no
// host reads is only cost: each change is written at the sizes hosts have
// read lately (a read seen through inotify, on the theme's own thread and
// without waiting). Each size's directory as hosts see it (NxN/apps) is a
// link, to the size's own files (NxN/files) or to one directory all the
// sizes not written share, which holds each name as a link to the file
// of the largest size written. A host that comes new, or at a new size or
// scale, thus finds the current picture under the current name (only not
// exact for its size: it scales it), and its reading there has every size
// written again at once (the surface asks, Asked(), with each present that
// changed nothing), until the reads show anew which sizes hosts want.
// For the first changes, all sizes are written; when no host has read for
// a while (one that shows the pixmaps), one.
//
// The theme lives in <base>/deskbar-icons/<pid>-<serial> (the base:
// IconThemeBase), private to the user (0700 all the way, its links
// leading only within it); it goes with the object, and what a process
// that ended without removing its own left there goes with the next one
// that opens a theme.
//
// Called in one thread (the item's surface's); it owns its directory, the
// descriptors open on it and its buffers. Once opened and laid out, a
// write allocates nothing.
#ifndef STATUS_NOTIFIER_ITEM_ICON_THEME_H
#define STATUS_NOTIFIER_ITEM_ICON_THEME_H

#include <cstddef>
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
	// Whether the theme sees hosts read it: without inotify every size
	// is written each time.
	bool WatchesReads() const { return fReads >= 0; }

	// As ItemPixmap::LayOut, for every size of the theme.
	void LayOut(int32_t width, int32_t height, int32_t drawnScale);
	// Takes the changed pixels in (ItemPixmap::Convert) and writes the
	// item under a new name. False when it could not: Name() is then
	// empty, and a host falls back to the pixmaps.
	bool Write(const uint32_t* pixels, int32_t stride,
		const PixelArea& changed);

	// Whether a host found the current name at a size not written (and
	// scaled what it found): the next write, due now rather than with the
	// next change, has every size. Costs a read that finds nothing when
	// nobody asked.
	bool Asked();

	// The directory to give as IconThemePath, and the icon's current name.
	const std::string& Path() const { return fPath; }
	const std::string& Name() const { return fName; }

private:
	struct IconFile {
		int fd = -1;
		size_t bytes = 0;
	};

	struct Directory {
		Directory() = default;
		Directory(Directory&& other) noexcept;
		~Directory();
		int fd = -1; // open on the size's own files
		// The size's own file of fName, of fPrevious and of fNext, open
		// for writing, when the name has one here.
		IconFile name;
		IconFile previous;
		IconFile next;
		int watch = -1;
		int32_t side = 0;
		std::string link;    // the size's directory as hosts read it
		std::string newLink; // beside it, while it is pointed elsewhere
		bool shared = false; // pointing at the shared directory
		ItemPixmap pixmap;
		PixelArea stale;     // drawn but not yet in pixmap
		uint64_t readAt = 0; // the first generation written after a read
	};

	bool OpenWatched(const std::string& path, int* fd, int* watch,
		std::string* error);
	bool WriteIndex(std::string* error);
	void Close();
	void LearnReads();
	bool Wanted(const Directory& directory, bool anyWanted) const;
	int DirectoryFd(size_t index) const;
	bool Carry(const std::string& name, uint32_t* at, size_t to);
	bool Point(Directory& directory, size_t index, bool shared);
	bool WriteIcon(Directory& directory, size_t index, const char* file,
		const char* recycled);
	void RemoveIcons(const std::string& name, uint32_t at);
	void CloseFiles(IconFile Directory::*file);

	std::string fPath;
	std::string fName;
	std::string fPrevious; // still there for hosts that ask late
	std::string fNext;     // being written
	int fTheme = -1;       // open on the theme's own directory
	int fReads = -1;       // inotify, non-blocking, on the size directories
	int fShared = -1;      // open on the directory the sizes not written share
	int fSharedWatch = -1;
	// Where each name's files are (bits: ItemIconTheme.cpp).
	uint32_t fNameAt = 0;
	uint32_t fPreviousAt = 0;
	uint32_t fNextAt = 0;
	std::string fPrefix; // of every name this theme makes
	uint64_t fGeneration = 0;
	bool fAsked = false;
	std::vector<Directory> fDirectories;
	std::vector<uint8_t> fFile; // a PNG file as it is written
};

// Removes <base>/deskbar-icons/<pid>-* of processes that have ended.
void RemoveLeftIconThemes(const std::string& base);

// Whether path lies on a filesystem held in memory (tmpfs, ramfs): a
// theme rewritten several times a second belongs nowhere else.
bool IsInMemory(const std::string& path);

// Where the themes go: the user's runtime directory when it is held in
// memory, as a session's is, or else a directory of the user's own in
// /dev/shm; "" (and why, in error) when neither is there, and the item
// shows through its pixmaps alone.
std::string IconThemeBase(const std::string& runtime, std::string* error);

} // namespace BPrivate

#endif // STATUS_NOTIFIER_ITEM_ICON_THEME_H
