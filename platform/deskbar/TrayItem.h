/*
 * One item of the tray, as the tray window keeps it: its view, where it
 * came from and what was saved of it, and the surface it shows on. The
 * window's thread alone touches it, with the window locked.
 */
#ifndef TRAY_ITEM_H
#define TRAY_ITEM_H

#include <memory>

#include <Rect.h>

#include "CrashJournal.h"
#include "Display.h"
#include "ItemFile.h"

class BView;

struct TrayItem {
	int32 id;
	StoredItem saved; // path, and the archive last saved
	bool hasArchive;  // saved.archive is a real one
	CrashTag tag;
	BView* view; // a child of the window, which owns it
	BRect frame;
	std::unique_ptr<BPrivate::Surface> surface;
	bool threw = false;
};

#endif // TRAY_ITEM_H
