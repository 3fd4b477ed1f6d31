#include <Alert.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <Invoker.h>
#include <Message.h>

#include "Display.h"

using BPrivate::Display;

namespace {

// Tests answer alerts by their index through BALERT_CHOICES, a comma
// separated list taken one entry per alert, in the order alerts are shown.
std::mutex sChoicesLock;
int32 sChoicesUsed = 0;

bool
ScriptedChoice(int32 buttons, int32* index)
{
	const char* script = getenv("BALERT_CHOICES");
	if (script == NULL || script[0] == '\0')
		return false;

	std::lock_guard<std::mutex> lock(sChoicesLock);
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

} // namespace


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
	fChoice = NULL;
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


// Without a screen, the alert is told on standard error, and the person at
// the terminal, if there is one, picks the button.
int32
BAlert::_ChooseHeadless(bool mayAsk)
{
	int32 count = CountButtons();
	int32 index = count - 1;
	bool scripted = ScriptedChoice(count, &index);

	std::string buttons;
	for (int32 i = 0; i < count; i++) {
		buttons += (i > 0 ? " | " : "");
		buttons += std::to_string(i + 1) + ") " + fButtons[i];
	}
	fprintf(stderr, "[%s] %s\n  %s\n", Title(), fText.c_str(),
		buttons.c_str());

	if (!scripted && mayAsk && isatty(STDIN_FILENO)) {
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
	int32 index = _ChooseHeadless(true);
	// The alert never ran, so quitting it deletes it here and now.
	Lock();
	Quit();
	return index;
}


status_t
BAlert::Go(BInvoker* invoker)
{
	fInvoker = invoker;
	_Finish(_ChooseHeadless(false));
	return B_OK;
}


void
BAlert::_Finish(int32 index)
{
	if (fInvoker != NULL) {
		BMessage copy(fInvoker->Message() != NULL ? *fInvoker->Message()
			: BMessage());
		copy.AddInt32("which", index);
		fInvoker->Invoke(&copy);
		delete fInvoker;
		fInvoker = NULL;
	}
	Lock();
	Quit();
}


void
BAlert::MessageReceived(BMessage* message)
{
	BWindow::MessageReceived(message);
}


bool
BAlert::QuitRequested()
{
	return true;
}
