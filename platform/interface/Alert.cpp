// Alerts: on a display a window of their own, laid out by hand from the
// plain font's widths, otherwise a few lines on standard error.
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
#include <Font.h>
#include <Invoker.h>
#include <Message.h>
#include <View.h>

#include "AlertPrivate.h"
#include "Display.h"
#include "SurfacePixels.h"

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

// The geometry of an alert window, in pixels.
const float kEdge = 10;           // around everything
const float kIconSize = 32;
const float kIconGap = 12;        // between the icon and the text
const float kMaxTextWidth = 420;  // longer lines wrap
const float kTextToButtons = 14;
const float kMinWidth = 220;
const float kMinButtonWidth = 75; // B_WIDTH_AS_USUAL
const float kButtonPadding = 12;  // on each side of a label
const float kButtonVerticalPadding = 6;
const float kButtonGap = 10;
// B_OFFSET_SPACING sets the first button apart from the others, so that
// the one that usually undoes something is not next to the default.
const float kOffsetGap = 50;

std::atomic<bool> sWindowForced{ false };

// Tests answer alerts by their index through BALERT_CHOICES, a comma
// separated list taken one entry per alert, in the order alerts are shown.
// A new script, or one set again after none, starts from its first entry.
std::mutex sChoicesLock;
std::string sChoicesScript;
int32 sChoicesUsed = 0;

bool
ScriptedChoice(int32 buttons, int32* index)
{
	std::lock_guard<std::mutex> lock(sChoicesLock);
	const char* script = getenv("BALERT_CHOICES");
	if (script == NULL || script[0] == '\0') {
		sChoicesScript.clear();
		sChoicesUsed = 0;
		return false;
	}
	if (sChoicesScript != script) {
		sChoicesScript = script;
		sChoicesUsed = 0;
	}

	const char* entry = script;
	for (int32 i = 0; i < sChoicesUsed && entry != NULL; i++) {
		entry = strchr(entry, ',');
		if (entry != NULL)
			entry++;
	}
	if (entry == NULL)
		return false;
	sChoicesUsed++;

	char* end;
	long value = strtol(entry, &end, 10);
	if (end == entry || value < 0 || value >= buttons)
		return false;
	*index = (int32)value;
	return true;
}


// #pragma mark - Layout


// Where everything of an alert window goes, in window coordinates.
struct AlertLayout {
	std::vector<std::string> lines;
	float ascent = 0;
	float lineHeight = 1;
	BRect icon;   // not valid when the alert shows no icon
	BRect text;
	std::vector<BRect> buttons;
	float width = 0;   // the window's size in pixels
	float height = 0;
};


float
WidthOf(const BFont& font, const std::string& text)
{
	return font.StringWidth(text.data(), (int32)text.size());
}


size_t
CharacterLength(const std::string& text, size_t at)
{
	size_t end = at + 1;
	while (end < text.size() && (static_cast<uint8>(text[end]) & 0xC0) == 0x80)
		end++;
	return end - at;
}


// Appends the lines of one paragraph, broken at spaces so that each fits
// in maxWidth; a word wider than that on its own is broken between two
// characters.
void
WrapParagraph(const BFont& font, const std::string& paragraph,
	float maxWidth, std::vector<std::string>* lines)
{
	if (WidthOf(font, paragraph) <= maxWidth) {
		lines->push_back(paragraph);
		return;
	}

	std::string line;
	size_t start = 0;
	while (start <= paragraph.size()) {
		size_t end = paragraph.find(' ', start);
		if (end == std::string::npos)
			end = paragraph.size();
		std::string word = paragraph.substr(start, end - start);
		start = end + 1;

		std::string joined = line.empty() ? word : line + " " + word;
		if (WidthOf(font, joined) <= maxWidth) {
			line = joined;
			continue;
		}
		if (!line.empty())
			lines->push_back(line);
		while (WidthOf(font, word) > maxWidth) {
			// At least one character per line, however narrow the limit.
			size_t cut = CharacterLength(word, 0);
			while (cut < word.size()) {
				size_t next = cut + CharacterLength(word, cut);
				if (font.StringWidth(word.data(), (int32)next) > maxWidth)
					break;
				cut = next;
			}
			lines->push_back(word.substr(0, cut));
			word.erase(0, cut);
		}
		line = word;
	}
	if (!line.empty())
		lines->push_back(line);
}


AlertLayout
LayOut(const BFont& font, const std::string& text,
	const std::vector<std::string>& labels, button_width widthMode,
	button_spacing spacing, alert_type type)
{
	AlertLayout layout;

	// Every '\n' starts a line, an empty one included.
	size_t start = 0;
	for (;;) {
		size_t end = text.find('\n', start);
		WrapParagraph(font, text.substr(start, end == std::string::npos
			? std::string::npos : end - start), kMaxTextWidth, &layout.lines);
		if (end == std::string::npos)
			break;
		start = end + 1;
	}

	font_height height;
	font.GetHeight(&height);
	layout.ascent = ceilf(height.ascent);
	layout.lineHeight = std::max(1.0f,
		ceilf(height.ascent + height.descent + height.leading));

	float textLeft = kEdge;
	float topHeight = 0;
	if (type != B_EMPTY_ALERT) {
		layout.icon = BRect(kEdge, kEdge, kEdge + kIconSize - 1,
			kEdge + kIconSize - 1);
		textLeft += kIconSize + kIconGap;
		topHeight = kIconSize;
	}
	float textWidth = 1;
	for (const std::string& line : layout.lines)
		textWidth = std::max(textWidth, ceilf(WidthOf(font, line)));
	float textHeight = layout.lineHeight * layout.lines.size();
	layout.text = BRect(textLeft, kEdge, textLeft + textWidth - 1,
		kEdge + textHeight - 1);
	topHeight = std::max(topHeight, textHeight);

	std::vector<float> widths;
	float widest = 0;
	for (const std::string& label : labels) {
		widths.push_back(ceilf(WidthOf(font, label)) + 2 * kButtonPadding);
		widest = std::max(widest, widths.back());
	}
	float row = 0;
	for (size_t i = 0; i < widths.size(); i++) {
		if (widthMode == B_WIDTH_AS_USUAL)
			widths[i] = std::max(widths[i], kMinButtonWidth);
		else if (widthMode == B_WIDTH_FROM_WIDEST)
			widths[i] = widest;
		row += widths[i];
		if (i > 0)
			row += i == 1 && spacing == B_OFFSET_SPACING ? kOffsetGap
				: kButtonGap;
	}
	float buttonHeight = ceilf(height.ascent + height.descent)
		+ 2 * kButtonVerticalPadding;

	layout.width = std::max({ kMinWidth, textLeft + textWidth + kEdge,
		kEdge + row + kEdge });
	float buttonTop = kEdge + topHeight + kTextToButtons;
	layout.height = buttonTop + buttonHeight + kEdge;

	// From the right, where the default button sits.
	layout.buttons.resize(widths.size());
	float right = layout.width - kEdge;
	for (size_t i = widths.size(); i-- > 0;) {
		layout.buttons[i] = BRect(right - widths[i], buttonTop, right - 1,
			buttonTop + buttonHeight - 1);
		right -= widths[i]
			+ (i == 1 && spacing == B_OFFSET_SPACING ? kOffsetGap
				: kButtonGap);
	}
	return layout;
}


// #pragma mark - Views


// The window's background, with the badge of the alert's type.
class AlertPanel : public BView {
public:
	AlertPanel(BRect frame, alert_type type, BRect icon)
		:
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
		font.SetSize(kIconSize * 0.7f);
		SetFont(&font);
		font_height height;
		font.GetHeight(&height);
		float x = fIcon.left
			+ floorf((fIcon.Width() + 1 - font.StringWidth(mark)) / 2);
		float y = fIcon.top + floorf((fIcon.Height() + 1 + height.ascent
			- height.descent) / 2);
		SetHighColor(255, 255, 255);
		DrawString(mark, BPoint(x, y));
	}

private:
	alert_type fType;
	BRect fIcon;
};


class AlertText : public BView {
public:
	AlertText(BRect frame, const AlertLayout& layout)
		:
		BView(frame, BPrivate::kAlertTextViewName, B_FOLLOW_NONE,
			B_WILL_DRAW),
		fLines(layout.lines),
		fAscent(layout.ascent),
		fLineHeight(layout.lineHeight)
	{
		SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		SetLowColor(ViewColor());
		SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
	}

	void Draw(BRect) override
	{
		for (size_t i = 0; i < fLines.size(); i++) {
			if (!fLines[i].empty())
				DrawString(fLines[i].c_str(),
					BPoint(0, i * fLineHeight + fAscent));
		}
	}

private:
	std::vector<std::string> fLines;
	float fAscent;
	float fLineHeight;
};


// Pressing the primary button highlights it while the pointer is over it;
// releasing it there chooses it.
class AlertButton : public BView {
public:
	AlertButton(BRect frame, int32 index, const std::string& label,
		bool isDefault)
		:
		BView(frame, BPrivate::AlertButtonViewName(index).c_str(),
			B_FOLLOW_NONE, B_WILL_DRAW),
		fIndex(index),
		fLabel(label),
		fDefault(isDefault),
		fPressed(false),
		fInside(false)
	{
		// Draw covers every pixel.
		SetViewColor(B_TRANSPARENT_COLOR);
	}

	void Draw(BRect) override
	{
		BRect bounds = Bounds();
		rgb_color base = ui_color(B_CONTROL_BACKGROUND_COLOR);
		SetHighColor(fPressed && fInside ? tint_color(base, B_DARKEN_2_TINT)
			: tint_color(base, B_LIGHTEN_1_TINT));
		FillRect(bounds);

		rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
		if (fDefault) {
			SetHighColor(tint_color(border, B_DARKEN_2_TINT));
			StrokeRect(bounds);
			StrokeRect(bounds.InsetByCopy(1, 1));
		} else {
			SetHighColor(border);
			StrokeRect(bounds);
		}

		font_height height;
		GetFontHeight(&height);
		float x = floorf((bounds.Width() + 1 - StringWidth(fLabel.c_str()))
			/ 2);
		float y = floorf((bounds.Height() + 1 - ceilf(height.ascent
			+ height.descent)) / 2 + height.ascent);
		SetHighColor(ui_color(B_CONTROL_TEXT_COLOR));
		DrawString(fLabel.c_str(), BPoint(x, y));
	}

	void MouseDown(BPoint where) override
	{
		BPoint point;
		uint32 buttons = 0;
		GetMouse(&point, &buttons, true);
		if ((buttons & B_PRIMARY_MOUSE_BUTTON) == 0 || fPressed)
			return;
		fPressed = true;
		fInside = Bounds().Contains(where);
		Redraw();
	}

	void MouseMoved(BPoint where, uint32, const BMessage*) override
	{
		if (!fPressed)
			return;
		bool inside = Bounds().Contains(where);
		if (inside != fInside) {
			fInside = inside;
			Redraw();
		}
	}

	void MouseUp(BPoint where) override
	{
		BPoint point;
		uint32 buttons = 0;
		GetMouse(&point, &buttons, true);
		if (!fPressed || (buttons & B_PRIMARY_MOUSE_BUTTON) != 0)
			return;
		fPressed = false;
		Redraw();
		if (Bounds().Contains(where)) {
			BMessage choose(kMsgChoose);
			choose.AddInt32("index", fIndex);
			Window()->PostMessage(&choose);
		}
	}

private:
	// At once, so that the press shows while it is held.
	void Redraw()
	{
		Invalidate();
		Window()->UpdateIfNeeded();
	}

	int32 fIndex;
	std::string fLabel;
	bool fDefault;
	bool fPressed;
	bool fInside;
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
	alert_type type)
	:
	BWindow(BRect(0, 0, 10, 10), title, B_MODAL_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE)
{
	_Init(text, button0, button1, button2, width, B_EVEN_SPACING, type);
}


BAlert::BAlert(const char* title, const char* text, const char* button0,
	const char* button1, const char* button2, button_width width,
	button_spacing spacing, alert_type type)
	:
	BWindow(BRect(0, 0, 10, 10), title, B_MODAL_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE)
{
	_Init(text, button0, button1, button2, width, spacing, type);
}


BAlert::~BAlert()
{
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
	if (ScriptedChoice(CountButtons(), &index)) {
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
	fprintf(stderr, "[%s] %s\n  %s\n", Title(), fText.c_str(),
		buttons.c_str());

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
	AlertLayout layout = LayOut(*be_plain_font, fText, fButtons,
		fButtonWidth, fButtonSpacing, fType);

	Lock();
	ResizeTo(layout.width - 1, layout.height - 1);
	BRect screen = Display::Default().ScreenFrame();
	float left = screen.left
		+ floorf((screen.Width() + 1 - layout.width) / 2);
	float top = screen.top
		+ floorf((screen.Height() + 1 - layout.height) / 2);
	MoveTo(std::max(left, screen.left), std::max(top, screen.top));

	AlertPanel* panel = new AlertPanel(Bounds(), fType, layout.icon);
	panel->AddChild(new AlertText(layout.text, layout));
	int32 last = CountButtons() - 1;
	for (int32 i = 0; i <= last; i++) {
		panel->AddChild(new AlertButton(layout.buttons[i], i, fButtons[i],
			i == last));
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
	options.background
		= BPrivate::SurfaceColorOf(ui_color(B_PANEL_BACKGROUND_COLOR));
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
		BMessage copy(fInvoker->Message() != NULL ? *fInvoker->Message()
			: BMessage());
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
