// Alerts: on a display a window of their own (laid out by AlertLayout,
// its buttons plain BButtons), otherwise a few lines on standard error.
//
// Threads: the caller builds the window and shows it; from then on the
// alert belongs to its own thread, which handles the clicks and keys and
// hands the choice over. What the caller of the synchronous Go() waits on
// is a Choice that both share, so that the caller reaches the alert only
// through a messenger once it has been shown: it quits the alert and waits
// until the alert's thread has deleted it, so that nothing of the alert is
// left when Go() returns. An asynchronous alert quits itself.
#include <Alert.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <AppDefs.h>
#include <Button.h>
#include <Font.h>
#include <Invoker.h>
#include <Message.h>
#include <View.h>

#include "AlertLayout.h"
#include "AlertPrivate.h"
#include "Display.h"
#include "ScreenPlacement.h"
#include "SurfacePixels.h"
#include "TestHooks.h"

using BPrivate::Display;

struct BAlert::Choice {
	std::mutex lock;
	std::condition_variable changed;
	int32 index = -1;
	bool chosen = false;
	bool gone = false;
};

namespace {

// A button asks its alert for the choice through the alert's queue, as a
// control would invoke its message.
enum { kMsgChoose = '_ACH' };

std::atomic<bool> sWindowForced{ false };

// The corners of the alerts open now, so that a new one does not open
// exactly over another. Never destroyed: an alert's thread may still be
// deleting its alert while the process exits and tears statics down.
std::mutex& sOpenLock = *new std::mutex;
std::vector<std::pair<const BAlert*, BPoint>>& sOpen
	= *new std::vector<std::pair<const BAlert*, BPoint>>;


// #pragma mark - Views


// The window's background, with the badge of the alert's type.
class AlertPanel : public BView {
public:
	AlertPanel(BRect frame, alert_type type, BRect icon) :
		BView(frame, "_alert_panel_", B_FOLLOW_ALL, B_WILL_DRAW),
		fType(type),
		fIcon(icon)
	{
		SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	}

	void Draw(BRect) override
	{
		if (!fIcon.IsValid())
			return;
		rgb_color color;
		const char* mark = "!";
		switch (fType) {
			case B_INFO_ALERT:
				color = { 58, 110, 200, 255 };
				mark = "i";
				break;
			case B_IDEA_ALERT:
				color = { 40, 150, 110, 255 };
				mark = "?";
				break;
			case B_WARNING_ALERT:
				color = { 230, 150, 20, 255 };
				break;
			default:
				color = { 200, 40, 40, 255 };
				break;
		}
		SetHighColor(color);
		FillEllipse(fIcon);

		BFont font(be_bold_font);
		font.SetSize((fIcon.Height() + 1) * 0.7f);
		SetFont(&font);
		font_height height;
		font.GetHeight(&height);
		float x = fIcon.left
			+ floorf((fIcon.Width() + 1 - font.StringWidth(mark)) / 2);
		float y = fIcon.top
			+ floorf((fIcon.Height() + 1 + height.ascent - height.descent) / 2);
		SetHighColor(255, 255, 255);
		DrawString(mark, BPoint(x, y));
	}

private:
	alert_type fType;
	BRect fIcon;
};


class AlertText : public BView {
public:
	AlertText(BRect frame, const BPrivate::AlertTextLayout& layout) :
		BView(frame, BPrivate::kAlertTextViewName, B_FOLLOW_NONE, B_WILL_DRAW),
		fLayout(layout)
	{
		SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		SetLowColor(ViewColor());
		SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
	}

	void Draw(BRect) override
	{
		for (size_t i = 0; i < fLayout.lines.size(); i++) {
			if (!fLayout.lines[i].empty())
				DrawString(fLayout.lines[i].c_str(),
					BPoint(0, fLayout.Baseline(i)));
		}
	}

private:
	BPrivate::AlertTextLayout fLayout;
};


} // namespace


void
BPrivate::SetAlertWindowForced(bool forced)
{
	sWindowForced = forced;
}


// #pragma mark - BAlert


BAlert::BAlert(const char* title, const char* text, const char* button0,
	const char* button1, const char* button2, button_width width,
	alert_type type) :
	BWindow(BRect(0, 0, 10, 10), title, B_MODAL_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE)
{
	_Init(text, button0, button1, button2, width, B_EVEN_SPACING, type);
}


BAlert::BAlert(const char* title, const char* text, const char* button0,
	const char* button1, const char* button2, button_width width,
	button_spacing spacing, alert_type type) :
	BWindow(BRect(0, 0, 10, 10), title, B_MODAL_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE)
{
	_Init(text, button0, button1, button2, width, spacing, type);
}


BAlert::~BAlert()
{
	{
		std::lock_guard<std::mutex> lock(sOpenLock);
		sOpen.erase(
			std::remove_if(sOpen.begin(), sOpen.end(),
				[this](const auto& open) { return open.first == this; }),
			sOpen.end());
	}
	// Quit without a choice: nobody is told anything.
	delete fInvoker;
	if (fChoice) {
		std::lock_guard<std::mutex> lock(fChoice->lock);
		fChoice->gone = true;
		fChoice->changed.notify_all();
	}
}


void
BAlert::_Init(const char* text, const char* button0, const char* button1,
	const char* button2, button_width width, button_spacing spacing,
	alert_type type)
{
	fText = text != NULL ? text : "";
	for (const char* label : { button0, button1, button2 }) {
		if (label == NULL)
			break;
		fButtons.push_back(label);
		fShortcuts.push_back(0);
	}
	if (fButtons.empty()) {
		fButtons.push_back("OK");
		fShortcuts.push_back(0);
	}
	fButtonWidth = width;
	fButtonSpacing = spacing;
	fType = type;
	fInvoker = NULL;
	fDelivered = false;
}


int32
BAlert::CountButtons() const
{
	return (int32)fButtons.size();
}


const char*
BAlert::ButtonLabel(int32 index) const
{
	if (index < 0 || index >= CountButtons())
		return NULL;
	return fButtons[index].c_str();
}


const char*
BAlert::Text() const
{
	return fText.c_str();
}


alert_type
BAlert::Type() const
{
	return fType;
}


void
BAlert::SetShortcut(int32 index, char key)
{
	if (index >= 0 && index < CountButtons())
		fShortcuts[index] = key;
}


char
BAlert::Shortcut(int32 index) const
{
	if (index < 0 || index >= CountButtons())
		return 0;
	return fShortcuts[index];
}


bool
BAlert::_AnswersHeadless(int32* scripted)
{
	// A scripted answer never waits for a person, whatever the display.
	*scripted = -1;
	int32 index;
	if (BPrivate::ScriptedAlertChoice(CountButtons(), &index)) {
		*scripted = index;
		return true;
	}
	return !sWindowForced && Display::Default().IsHeadless();
}


// Without a screen, the alert is told on standard error, and the person at
// the terminal, if there is one, picks the button.
int32
BAlert::_ChooseHeadless(bool mayAsk, int32 scripted)
{
	int32 count = CountButtons();
	int32 index = scripted >= 0 ? scripted : count - 1;

	std::string buttons;
	for (int32 i = 0; i < count; i++) {
		buttons += (i > 0 ? " | " : "");
		buttons += std::to_string(i + 1) + ") " + fButtons[i];
	}
	fprintf(stderr, "[%s] %s\n  %s\n", Title(), fText.c_str(), buttons.c_str());

	if (scripted < 0 && mayAsk && isatty(STDIN_FILENO)) {
		for (;;) {
			fprintf(stderr, "  choose 1-%d [%d]: ", (int)count, (int)count);
			fflush(stderr);
			char line[64];
			if (fgets(line, sizeof(line), stdin) == NULL)
				break;
			if (line[0] == '\n')
				break;
			char* end;
			long value = strtol(line, &end, 10);
			if (end != line && value >= 1 && value <= count) {
				index = (int32)value - 1;
				break;
			}
		}
	}

	fprintf(stderr, "  -> %s\n", fButtons[index].c_str());
	return index;
}


int32
BAlert::Go()
{
	int32 scripted;
	if (_AnswersHeadless(&scripted)) {
		// The alert never ran, so quitting it deletes it here and now.
		int32 index = _ChooseHeadless(true, scripted);
		_Finish(index);
		return index;
	}

	// Held here as well: the alert deletes itself, and its part of the
	// choice with it, in its own thread.
	std::shared_ptr<Choice> choice = std::make_shared<Choice>();
	fChoice = choice;
	BMessenger alert(this);
	_Open();

	std::unique_lock<std::mutex> lock(choice->lock);
	choice->changed.wait(lock, [&] { return choice->chosen || choice->gone; });
	if (!choice->gone) {
		lock.unlock();
		// Locked, it cannot go away under us; when the lock fails, it is
		// already on its way out by itself.
		if (alert.LockTarget())
			Quit();
		lock.lock();
		choice->changed.wait(lock, [&] { return choice->gone; });
	}
	return choice->index;
}


status_t
BAlert::Go(BInvoker* invoker)
{
	fInvoker = invoker;
	int32 scripted;
	if (_AnswersHeadless(&scripted))
		_Finish(_ChooseHeadless(false, scripted));
	else
		_Open();
	return B_OK;
}


void
BAlert::_Open()
{
	BPrivate::AlertLayout layout = BPrivate::LayOutAlert(*be_plain_font, fText,
		fButtons, fButtonWidth, fButtonSpacing, fType);

	Lock();
	ResizeTo(layout.width - 1, layout.height - 1);
	{
		// In the middle of the monitor the person is looking at: the one
		// that holds the pointer.
		Display& display = Display::Default();
		BPoint pointer;
		display.GetPointer(&pointer, NULL);
		BRect monitor = BPrivate::MonitorAt(display.Monitors(), pointer,
			display.ScreenFrame());
		std::lock_guard<std::mutex> lock(sOpenLock);
		std::vector<BPoint> corners;
		for (const auto& open : sOpen)
			corners.push_back(open.second);
		BPoint corner = BPrivate::PlaceAlert(monitor, layout.width,
			layout.height, corners);
		MoveTo(corner);
		sOpen.emplace_back(this, corner);
	}

	AlertPanel* panel = new AlertPanel(Bounds(), fType, layout.icon);
	panel->AddChild(new AlertText(layout.textFrame, layout.text));
	int32 last = CountButtons() - 1;
	for (int32 i = 0; i <= last; i++) {
		BMessage* choose = new BMessage(kMsgChoose);
		choose->AddInt32("index", i);
		// The alert answers the keys itself, whatever has the focus, so
		// its buttons take none.
		BButton* button = new BButton(layout.buttons[i],
			BPrivate::AlertButtonViewName(i).c_str(), fButtons[i].c_str(),
			choose, B_FOLLOW_NONE, B_WILL_DRAW);
		panel->AddChild(button);
		if (i == last)
			button->MakeDefault(true);
	}
	AddChild(panel);

	// Nothing happens in the alert's thread until the lock is given back,
	// so it is still here to be activated.
	Show();
	Activate();
	Unlock();
}


std::unique_ptr<BPrivate::Surface>
BAlert::MakeSurface(const BMessenger& events)
{
	BPrivate::SurfaceOptions options;
	options.kind = BPrivate::SurfaceKind::Normal;
	options.frame = Frame();
	options.title = Title();
	options.className = Title();
	options.resizable = false;
	options.dialog = true;
	options.background = BPrivate::SurfaceColorOf(
		ui_color(B_PANEL_BACKGROUND_COLOR));
	return Display::Default().CreateSurface(options, events);
}


void
BAlert::_HandleKey(const char* bytes)
{
	if (bytes == NULL || bytes[0] == '\0' || bytes[1] != '\0')
		return;
	unsigned char key = (unsigned char)bytes[0];

	int32 count = CountButtons();
	for (int32 i = 0; i < count; i++) {
		unsigned char shortcut = (unsigned char)fShortcuts[i];
		if (shortcut != 0 && tolower(shortcut) == tolower(key)) {
			_Finish(i);
			return;
		}
	}
	if (key == B_RETURN || key == '\r')
		_Finish(count - 1);
	else if (key == B_ESCAPE && count == 1)
		_Finish(0);
}


void
BAlert::_Deliver(int32 index)
{
	if (fDelivered)
		return;
	fDelivered = true;

	if (fChoice) {
		std::lock_guard<std::mutex> lock(fChoice->lock);
		fChoice->index = index;
		fChoice->chosen = true;
		fChoice->changed.notify_all();
	}
	if (fInvoker != NULL) {
		BMessage copy(
			fInvoker->Message() != NULL ? *fInvoker->Message() : BMessage());
		copy.AddInt32("which", index);
		fInvoker->Invoke(&copy);
		delete fInvoker;
		fInvoker = NULL;
	}
}


void
BAlert::_Finish(int32 index)
{
	_Deliver(index);
	// The caller of Go() takes a shown synchronous alert down.
	if (fChoice)
		Hide();
	else
		Quit();
}


void
BAlert::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kMsgChoose:
		{
			int32 index;
			if (message->FindInt32("index", &index) == B_OK && index >= 0
				&& index < CountButtons())
				_Finish(index);
			return;
		}

		case B_KEY_DOWN:
		{
			const char* bytes = NULL;
			if (message->FindString("bytes", &bytes) == B_OK)
				_HandleKey(bytes);
			return;
		}
	}
	BWindow::MessageReceived(message);
}


// Closing the alert through the window manager, or quitting the whole
// application, answers it as Return would: with the default button.
bool
BAlert::QuitRequested()
{
	_Deliver(CountButtons() - 1);
	return true;
}
