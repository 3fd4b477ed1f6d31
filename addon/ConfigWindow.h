/*
 * ConfigWindow: the meter's preferences. It edits the meter's three colours
 * live through a colour picker and sets its width; every change reaches the
 * meter as a message through the meter's messenger, never by touching the
 * meter itself.
 *
 * The constructor runs in the meter's thread; everything else in the
 * window's own thread. The controls belong to the window's view tree.
 */
#ifndef CONFIG_WINDOW_H
#define CONFIG_WINDOW_H

#include <ColorControl.h>
#include <GraphicsDefs.h>
#include <Window.h>

class BButton;
class BMessenger;
class BRadioButton;
class BTextControl;

enum {
	MSG_SELECT_ACTIVE = 'acs',
	MSG_SELECT_IDLE = 'ics',
	MSG_SELECT_FRAME = 'fcs',
	MSG_DEFAULTS = 'defs',
};

struct passing_things {
	rgb_color frame_color;
	rgb_color idle_color;
	rgb_color active_color;
	int8 icon_width;
	BMessenger* target;
};

// The picker: every value change, the user's and the program's through
// the virtual SetValue, sends the control's message at once.
class RTColorControl : public BColorControl {
public:
	RTColorControl(BPoint leftTop, BMessage* message);
	virtual ~RTColorControl();

	virtual void SetValue(int32 value);
};

class ConfigWindow : public BWindow {
public:
	ConfigWindow(BRect frame, const char* title, passing_things things);
	virtual ~ConfigWindow();

	virtual void MessageReceived(BMessage* message);
	virtual bool QuitRequested();

	void UpdateDeskbarIconWidth();
	void ResetToDefaults();

private:
	RTColorControl* fColorControl;
	BRadioButton* fActiveRadio;
	BRadioButton* fIdleRadio;
	BRadioButton* fFrameRadio;
	BTextControl* fWidthControl;
	BButton* fResetButton;
	BMessenger* fTarget;
	int32 fFrameValue;
	int32 fIdleValue;
	int32 fActiveValue;
	int32 fIconWidth;
};

#endif // CONFIG_WINDOW_H
