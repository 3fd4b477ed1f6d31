/*
 * QMView: the memory meter, a narrow bar in the Deskbar's tray that shows
 * the share of physical memory pages in use.
 *
 * The constructors run in the thread that calls the factory or
 * Instantiate; everything else runs in the thread of the window that holds
 * the view, with that window locked. Ticks, menu commands and settings
 * messages all arrive in that window's queue, so they never overlap and the
 * view takes no lock of its own. The view owns its menu, the menu's three
 * items and its message runner.
 */
#ifndef QM_VIEW_H
#define QM_VIEW_H

#include <GraphicsDefs.h>
#include <Messenger.h>
#include <View.h>

#include "MemoryTip.h"

class BMenuItem;
class BMessageRunner;
class BPopUpMenu;
class ConfigWindow;

#define QM_ITEM_NAME "Quillmoss Dud2002"

enum {
	MSG_PREFERENCES = 'pref',
	MSG_ABOUT = 'abou',
	MSG_QUIT = 'quit',
	MSG_SAMPLE = 'puls',
	MSG_COLOR_CHANGED = 'qmcc',
	MSG_ICON_WIDTH = 'qmiw',
	MSG_RESET = 'rese',
	MSG_PREFS_CLOSED = 'pwd',
};

class QMView : public BView {
public:
	QMView(BRect frame, const char* name);
	QMView(BMessage* archive);
	virtual ~QMView();

	virtual status_t Archive(BMessage* archive, bool deep = true) const;
	virtual void MessageReceived(BMessage* message);
	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);

	void ShowAbout();
	void RemoveReplicant();
	void Update();

	static BArchivable* Instantiate(BMessage* archive);

private:
	void _BuildMenu();
	void _SetColors(BMessage* message);

	BPopUpMenu* fMenu;
	BMenuItem* fPrefsItem;
	BMenuItem* fAboutItem;
	BMenuItem* fQuitItem;
	ConfigWindow* fConfigWindow;
	// The same window by its messenger, which tells whether it
	// still exists without touching it, and which window a
	// MSG_PREFS_CLOSED comes from.
	BMessenger fConfigMessenger;
	BMessageRunner* fRunner;
	BMessenger fMessenger;
	rgb_color fFrameColor;
	rgb_color fActiveColor;
	rgb_color fIdleColor;
	// No usage until the first sample, so the bar painted right
	// after attachment is a defined, empty one.
	float fUsage = 0.0f;
	// The figures the tool tip shows, so that it is set again only when
	// they changed.
	memory_tip fTip;
	bool fHasTip = false;
};

#endif // QM_VIEW_H
