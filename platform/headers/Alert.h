// A small modal window with a text and up to three buttons.
//
// Go() shows the alert, blocks the calling thread until a button is chosen,
// deletes the alert and returns the button's index. Go(invoker) returns at
// once; the alert lives on by itself and, when a button is chosen, sends a
// copy of the invoker's message with the index in "which" (when there is an
// invoker) and deletes itself.
//
// Without a display the alert goes to standard error: when standard input
// is a terminal it asks which button, otherwise it takes the last button,
// which is the default one.
#ifndef _ALERT_H
#define _ALERT_H

#include <string>
#include <vector>

#include <InterfaceDefs.h>
#include <Window.h>

class BInvoker;

class BAlert : public BWindow {
public:
	BAlert(const char* title, const char* text, const char* button0,
		const char* button1 = NULL, const char* button2 = NULL,
		button_width width = B_WIDTH_AS_USUAL,
		alert_type type = B_INFO_ALERT);
	BAlert(const char* title, const char* text, const char* button0,
		const char* button1, const char* button2, button_width width,
		button_spacing spacing, alert_type type = B_INFO_ALERT);
	virtual ~BAlert();

	int32 Go();
	status_t Go(BInvoker* invoker);

	void SetShortcut(int32 index, char key);
	char Shortcut(int32 index) const;
	int32 CountButtons() const;
	const char* ButtonLabel(int32 index) const;
	const char* Text() const;
	alert_type Type() const;

	virtual void MessageReceived(BMessage* message);
	virtual bool QuitRequested();

private:
	struct Choice;

	void _Init(const char* text, const char* button0, const char* button1,
		const char* button2, button_width width, button_spacing spacing,
		alert_type type);
	int32 _ChooseHeadless(bool mayAsk);
	void _Finish(int32 index);

	std::string fText;
	std::vector<std::string> fButtons;
	std::vector<char> fShortcuts;
	button_width fButtonWidth;
	button_spacing fButtonSpacing;
	alert_type fType;
	BInvoker* fInvoker;
	Choice* fChoice;
};

#endif // _ALERT_H
