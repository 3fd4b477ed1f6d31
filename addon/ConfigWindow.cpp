/*
 * One colour picker serves three packed colours held here, and the radio button that is on decides
 * which of them a pick changes. The controls post their messages to this window, whose handler
 * passes the changes on to the meter. A colour set merely for display goes to the base class's
 * SetValue, which sends nothing. The meter reports nothing back, so a reset has to change the
 * copies here and those in the meter alike.
 */
#include "ConfigWindow.h"

#include <stdio.h>
#include <stdlib.h>

#include <Box.h>
#include <Button.h>
#include <Control.h>
#include <Font.h>
#include <Message.h>
#include <Messenger.h>
#include <RadioButton.h>
#include <TextControl.h>
#include <TextView.h>

#include "QMView.h"


// Gives the layout BColorControl uses for its value: { 110, 180, 255 } becomes 0x6EB4FF00, with
// the low byte zero. The shifts are unsigned because a red of 128 or more would reach the sign
// bit.
static int32
pack_color(rgb_color color)
{
	return (int32)(((uint32)color.red << 24) | ((uint32)color.green << 16)
		| ((uint32)color.blue << 8));
}


RTColorControl::RTColorControl(BPoint leftTop, BMessage* message) :
	BColorControl(leftTop, B_CELLS_32x8, 6.0, "ColorControl", message, false)
{
}


RTColorControl::~RTColorControl()
{
}


void
RTColorControl::SetValue(int32 value)
{
	// The value is stored before the message goes out, since the handler reads it back from the
	// control.
	BColorControl::SetValue(value);
	Invoke();
}


ConfigWindow::ConfigWindow(BRect frame, const char* title,
	passing_things things) :
	BWindow(frame, title, B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS,
		B_CURRENT_WORKSPACE)
{
	fActiveValue = pack_color(things.active_color);
	fIdleValue = pack_color(things.idle_color);
	fFrameValue = pack_color(things.frame_color);
	fIconWidth = things.icon_width;
	// The window keeps a messenger of its own: the meter may be removed
	// while the window is open, and a copy then fails to send instead of
	// reaching through a messenger that has gone with the meter.
	fTarget = new BMessenger(*things.target);

	// Labels are measured in the user's plain font, so that the controls in a row move apart as
	// the font grows.
	float wA = be_plain_font->StringWidth("Active color");
	float wI = be_plain_font->StringWidth("Idle color");
	float wF = be_plain_font->StringWidth("Frame color");
	float wW = be_plain_font->StringWidth("Width of icon:");
	float wR = be_plain_font->StringWidth("Reset To Defaults");

	BBox* box = new BBox(BRect(0, 0, 291, 131), "BBox",
		B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
	box->SetLabel("Bar Colors");
	AddChild(box);

	fColorControl = new RTColorControl(BPoint(10, 20),
		new BMessage(MSG_COLOR_CHANGED));
	box->AddChild(fColorControl);
	BRect P = fColorControl->Frame();

	// This queues a MSG_COLOR_CHANGED before the radio buttons exist. It is handled only once the
	// window's loop runs, when the active button is on, so the meter gets its own active colour
	// back.
	fColorControl->SetValue(fActiveValue);

	float right3 = P.left + wA + 20;
	fActiveRadio = new BRadioButton(
		BRect(P.left, P.bottom + 10, right3, P.bottom + 25), "ActiveColor",
		"Active color", new BMessage(MSG_SELECT_ACTIVE),
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	box->AddChild(fActiveRadio);
	fActiveRadio->SetValue(B_CONTROL_ON);

	float x4 = right3 + 5;
	float right4 = x4 + wI + 20;
	fIdleRadio = new BRadioButton(
		BRect(x4, P.bottom + 10, right4, P.bottom + 25), "IdleColor",
		"Idle color", new BMessage(MSG_SELECT_IDLE),
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	box->AddChild(fIdleRadio);

	float x5 = right4 + 5;
	fFrameRadio = new BRadioButton(
		BRect(x5, P.bottom + 10, x5 + wF + 20, P.bottom + 25), "FrameColor",
		"Frame color", new BMessage(MSG_SELECT_FRAME),
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	box->AddChild(fFrameRadio);

	BRect A = fActiveRadio->Frame();
	char text[16];
	// A view's width is one less than its pixel columns, so a width of 8 is shown as 9.
	// UpdateDeskbarIconWidth takes the one off again.
	sprintf(text, "%d", (int)(fIconWidth + 1));
	float right6 = 10 + wW + 5 + 30;
	fWidthControl = new BTextControl(
		BRect(10, A.bottom + 1, right6, A.bottom + 16), "Width",
		"Width of icon:", text, new BMessage(MSG_ICON_WIDTH),
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	box->AddChild(fWidthControl);
	fWidthControl->SetDivider(wW + 5);
	BTextView* textView = fWidthControl->TextView();
	for (uint32 c = 0; c <= 255; c++) {
		if (c < '0' || c > '9')
			textView->DisallowChar(c);
	}
	// With digits only and two at most, the field reads as 0 to 99, and as 0 when empty.
	textView->SetMaxBytes(2);

	float x7 = right6 + 35;
	fResetButton = new BButton(
		BRect(x7, A.bottom + 1 - 3, x7 + wR + 30, A.bottom + 16 - 6),
		"ResetButton", "Reset To Defaults", new BMessage(MSG_DEFAULTS),
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	box->AddChild(fResetButton);
}


ConfigWindow::~ConfigWindow()
{
	delete fTarget;
}


// Each message for the meter is made for one send and goes at once.
static void
send_to_meter(BMessenger* target, BMessage* message)
{
	// The send copies the message's data, so the message can be deleted whether or not it arrived.
	// With no time limit, a full queue at the meter makes this wait instead of losing the change.
	target->SendMessage(message, NULL, B_INFINITE_TIMEOUT);
	delete message;
}


void
ConfigWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case MSG_SELECT_ACTIVE:
			// The qualified call skips the override; otherwise choosing a radio button would send
			// the meter a colour change.
			fColorControl->BColorControl::SetValue(fActiveValue);
			break;
		case MSG_SELECT_IDLE:
			fColorControl->BColorControl::SetValue(fIdleValue);
			break;
		case MSG_SELECT_FRAME:
			fColorControl->BColorControl::SetValue(fFrameValue);
			break;

		case MSG_COLOR_CHANGED:
		{
			BMessage* changed = new BMessage(message->what);
			int32 value = fColorControl->Value();
			// The buttons share a parent, so turning one on turns the others off, and the last
			// branch needs no test. Just the edited colour is added; the meter keeps those it does
			// not find in the message.
			if (fActiveRadio->Value() > 0) {
				fActiveValue = value;
				changed->AddInt32("active_color", value);
			} else if (fIdleRadio->Value() > 0) {
				fIdleValue = value;
				changed->AddInt32("idle_color", value);
			} else {
				fFrameValue = value;
				changed->AddInt32("frame_color", value);
			}
			send_to_meter(fTarget, changed);
			break;
		}

		case MSG_ICON_WIDTH:
			UpdateDeskbarIconWidth();
			break;

		case MSG_DEFAULTS:
			ResetToDefaults();
			break;

		default:
			BWindow::MessageReceived(message);
			break;
	}
}


void
ConfigWindow::UpdateDeskbarIconWidth()
{
	int32 width = (int32)strtol(fWidthControl->Text(), NULL, 10);
	// The field is rewritten to show the limit applied: 60 becomes 50 and an empty field becomes
	// 3.
	if (width > 50) {
		width = 50;
		fWidthControl->SetText("50");
	} else if (width < 3) {
		width = 3;
		char text[16];
		sprintf(text, "%d", (int)width);
		fWidthControl->SetText(text);
	}

	BMessage* message = new BMessage(MSG_ICON_WIDTH);
	message->AddInt8("width", (int8)(width - 1));
	send_to_meter(fTarget, message);
}


void
ConfigWindow::ResetToDefaults()
{
	// MSG_RESET carries no values, so these colours and the width below must match the defaults
	// the meter applies in QMView.cpp.
	fActiveValue = (int32)0x6EB4FF00;
	fIdleValue = (int32)0x20204000;
	fFrameValue = (int32)0x20202000;

	fColorControl->BColorControl::SetValue((int32)0x6EB4FF00);
	// The picker now shows the active colour, so its button must be on, or the next pick would
	// change a different one.
	fActiveRadio->SetValue(B_CONTROL_ON);

	fIconWidth = 8;
	fWidthControl->SetText("9");

	send_to_meter(fTarget, new BMessage(MSG_RESET));
}


bool
ConfigWindow::QuitRequested()
{
	// Sent before returning true, because the window then deletes itself and fTarget with it.
	send_to_meter(fTarget, new BMessage(MSG_PREFS_CLOSED));
	return true;
}
