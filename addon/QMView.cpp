#include "QMView.h"

#include <math.h>

#include <Alert.h>
#include <Deskbar.h>
#include <Font.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <OS.h>
#include <PopUpMenu.h>

#include "BarFills.h"
#include "ConfigWindow.h"

static const rgb_color kDefaultFrameColor = { 32, 32, 32, 255 };
static const rgb_color kDefaultActiveColor = { 110, 180, 255, 255 };
static const rgb_color kDefaultIdleColor = { 32, 32, 64, 255 };

static const bigtime_t kSampleInterval = 250000;


static void
set_rgb(rgb_color* color, rgb_color from)
{
	color->red = from.red;
	color->green = from.green;
	color->blue = from.blue;
}


// A packed colour keeps red, green and blue in its top three bytes; the low
// byte is ignored and the colour's alpha is left as it was.
static void
set_from_packed(rgb_color* color, int32 packed)
{
	uint32 value = (uint32)packed;
	color->red = (value >> 24) & 0xff;
	color->green = (value >> 16) & 0xff;
	color->blue = (value >> 8) & 0xff;
}


// An archived component is its byte as an int8. A missing or mistyped field
// leaves the component at its default rather than at an undefined value.
static void
find_component(BMessage* archive, const char* name, uint8* component)
{
	int8 value;
	if (archive->FindInt8(name, &value) == B_OK)
		*component = (uint8)value;
}


QMView::QMView(BRect frame, const char* name) :
	BView(frame, name, B_FOLLOW_ALL,
		B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS),
	fMessenger()
{
	_BuildMenu();

	fFrameColor = kDefaultFrameColor;
	SetViewColor(fFrameColor);
	fActiveColor = kDefaultActiveColor;
	fIdleColor = kDefaultIdleColor;

	fRunner = NULL;
	fConfigWindow = NULL;
}


QMView::QMView(BMessage* archive) :
	BView(archive),
	fMessenger()
{
	SetResizingMode(B_FOLLOW_ALL);
	SetFlags(B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS);

	_BuildMenu();

	fFrameColor = kDefaultFrameColor;
	fActiveColor = kDefaultActiveColor;
	fIdleColor = kDefaultIdleColor;

	find_component(archive, "frameRed", &fFrameColor.red);
	find_component(archive, "frameGreen", &fFrameColor.green);
	find_component(archive, "frameBlue", &fFrameColor.blue);
	SetViewColor(fFrameColor);
	find_component(archive, "idleRed", &fIdleColor.red);
	find_component(archive, "idleGreen", &fIdleColor.green);
	find_component(archive, "idleBlue", &fIdleColor.blue);
	find_component(archive, "activeRed", &fActiveColor.red);
	find_component(archive, "activeGreen", &fActiveColor.green);
	find_component(archive, "activeBlue", &fActiveColor.blue);

	fRunner = NULL;
	fConfigWindow = NULL;
}


QMView::~QMView()
{
	if (fRunner != NULL)
		delete fRunner;

	fMenu->RemoveItem(fPrefsItem);
	fMenu->RemoveItem(fAboutItem);
	fMenu->RemoveItem(fQuitItem);

	if (fMenu != NULL)
		delete fMenu;

	if (fPrefsItem != NULL)
		delete fPrefsItem;
	if (fAboutItem != NULL)
		delete fAboutItem;
	if (fQuitItem != NULL)
		delete fQuitItem;
}


void
QMView::_BuildMenu()
{
	fMenu = new BPopUpMenu("PopUpMenu", false, false, B_ITEMS_IN_COLUMN);
	fMenu->SetFont(be_plain_font, B_FONT_ALL);

	fPrefsItem = new BMenuItem("Preferences", new BMessage(MSG_PREFERENCES), 0,
		0);
	fAboutItem = new BMenuItem("About...", new BMessage(MSG_ABOUT), 0, 0);
	fQuitItem = new BMenuItem("Quit", new BMessage(MSG_QUIT), 0, 0);

	fMenu->AddItem(fPrefsItem);
	fMenu->AddSeparatorItem();
	fMenu->AddItem(fAboutItem);
	fMenu->AddItem(fQuitItem);
}


BArchivable*
QMView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "QMView"))
		return NULL;

	return new QMView(archive);
}


// Reports the first failure, so that nobody keeps an incomplete archive as
// a complete one: the Deskbar restores the meter's settings from it.
status_t
QMView::Archive(BMessage* archive, bool deep) const
{
	status_t status = BView::Archive(archive, deep);

	status_t added[] = {
		archive->AddString("class", "QMView"),
		archive->AddInt8("frameRed", (int8)fFrameColor.red),
		archive->AddInt8("frameGreen", (int8)fFrameColor.green),
		archive->AddInt8("frameBlue", (int8)fFrameColor.blue),
		archive->AddInt8("idleRed", (int8)fIdleColor.red),
		archive->AddInt8("idleGreen", (int8)fIdleColor.green),
		archive->AddInt8("idleBlue", (int8)fIdleColor.blue),
		archive->AddInt8("activeRed", (int8)fActiveColor.red),
		archive->AddInt8("activeGreen", (int8)fActiveColor.green),
		archive->AddInt8("activeBlue", (int8)fActiveColor.blue),
	};

	for (status_t result : added) {
		if (status == B_OK)
			status = result;
	}
	return status;
}


void
QMView::AttachedToWindow()
{
	fPrefsItem->SetTarget(this, NULL);
	fAboutItem->SetTarget(this, NULL);
	fQuitItem->SetTarget(this, NULL);

	fMessenger = BMessenger(this, NULL);

	// The view expects to be attached once; should it be attached again,
	// the old runner goes first so that ticks never come twice.
	if (fRunner != NULL)
		delete fRunner;

	BMessage sample(MSG_SAMPLE);
	fRunner = new BMessageRunner(fMessenger, &sample, kSampleInterval, -1);
}


void
QMView::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case MSG_SAMPLE:
		{
			Update();
			BRect bounds = Bounds();
			Draw(bounds);
			break;
		}

		case MSG_COLOR_CHANGED:
			_SetColors(message);
			break;

		case MSG_ICON_WIDTH:
		{
			// The preferences window always sends the width; a message
			// without it has nothing to apply.
			int8 width;
			if (message->FindInt8("width", &width) == B_OK)
				ResizeTo((float)width, 15.0);
			break;
		}

		case MSG_PREFERENCES:
		{
			if (fConfigWindow != NULL) {
				// A window that has begun to quit may be gone before its
				// MSG_PREFS_CLOSED arrives; its messenger tells without
				// touching a window that no longer exists.
				if (fConfigMessenger.LockTarget()) {
					fConfigWindow->Activate(true);
					fConfigWindow->Unlock();
					break;
				}
				fConfigWindow = NULL;
			}

			BRect bounds = Bounds();
			passing_things things;
			things.frame_color = fFrameColor;
			things.idle_color = fIdleColor;
			things.active_color = fActiveColor;
			things.icon_width = (int8)((int32)ceil((double)bounds.right
										   - (double)bounds.left)
				& 0xff);
			things.target = &fMessenger;

			fConfigWindow = new ConfigWindow(BRect(100, 100, 390, 230),
				"Quillmoss Rovoreve 2002 Preferences", things);
			fConfigMessenger = BMessenger(fConfigWindow);
			fConfigWindow->Show();
			break;
		}

		case MSG_ABOUT:
			ShowAbout();
			break;

		case MSG_QUIT:
			RemoveReplicant();
			break;

		case MSG_PREFS_CLOSED:
			// Only the window the pointer names is forgotten. A window that
			// went away before a 'pref' replaced it may still report its
			// closing; its sender is then another window.
			if (fConfigWindow != NULL
				&& message->ReturnAddress() != fConfigMessenger)
				break;
			fConfigWindow = NULL;
			fConfigMessenger = BMessenger();
			break;

		case MSG_RESET:
			set_rgb(&fFrameColor, kDefaultFrameColor);
			set_rgb(&fActiveColor, kDefaultActiveColor);
			set_rgb(&fIdleColor, kDefaultIdleColor);
			ResizeTo(8.0, 15.0);
			break;

		default:
			BView::MessageReceived(message);
			break;
	}
}


void
QMView::_SetColors(BMessage* message)
{
	int32 packed;
	if (message->FindInt32("active_color", &packed) == B_OK)
		set_from_packed(&fActiveColor, packed);
	if (message->FindInt32("idle_color", &packed) == B_OK)
		set_from_packed(&fIdleColor, packed);
	if (message->FindInt32("frame_color", &packed) == B_OK)
		set_from_packed(&fFrameColor, packed);
}


// A sample the kernel could not give, or one that is not a fraction of a
// positive page count, keeps the previous sample on the bar.
void
QMView::Update()
{
	system_info info;
	if (get_system_info(&info) != B_OK || info.max_pages <= 0)
		return;

	float usage = (float)((double)info.used_pages / (double)info.max_pages);
	if (!(usage >= 0.0f))
		return;
	if (usage > 1.0f)
		usage = 1.0f;

	fUsage = usage;

	// The figures of the same sample that the bar shows.
	memory_tip tip;
	compute_memory_tip((uint64)info.max_pages * B_PAGE_SIZE,
		(uint64)info.used_pages * B_PAGE_SIZE, &tip);
	if (fHasTip && same_memory_tip(tip, fTip))
		return;
	fTip = tip;
	fHasTip = true;
	char text[128];
	format_memory_tip(tip, text, sizeof(text));
	SetToolTip(text);
}


void
QMView::Draw(BRect)
{
	bar_fills fills;
	compute_bar_fills(Bounds(), fFrameColor, fIdleColor, fActiveColor, fUsage,
		&fills);
	draw_bar_fills(this, fills);
}


void
QMView::MouseDown(BPoint where)
{
	MakeFocus(true);

	BPoint point;
	uint32 buttons;
	GetMouse(&point, &buttons, true);
	if ((buttons & B_SECONDARY_MOUSE_BUTTON) == 0)
		return;

	ConvertToScreen(&where);
	fMenu->Go(where - BPoint(2, 2), true, false, true);
}


void
QMView::ShowAbout()
{
	BAlert* alert = new BAlert("Quillmoss Dud2002",
		"Quillmoss Rovoreve 2002\n"
		"\n"
		"Written by the Quillmoss developers\n"
		"A memory meter for the Quillmoss desktop tray",
		"Ok", NULL, NULL, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT);
	alert->Go(NULL);
}


void
QMView::RemoveReplicant()
{
	BDeskbar* deskbar = new BDeskbar();
	deskbar->RemoveItem(QM_ITEM_NAME);
	delete deskbar;
}
