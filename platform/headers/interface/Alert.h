// A small modal window with a text and up to three buttons.
//
// Go() shows the alert, blocks the calling thread until a button is chosen,
// deletes the alert and returns the button's index. Go(invoker) returns at
// once; the alert lives on by itself and, when a button is chosen, sends a
// copy of the invoker's message with the index in "which" (when there is an
// invoker) and deletes itself.
//
// On a display the alert is a window of its own, with its own thread. The
// last button is the default one: Return or Enter chooses it, and so does
// closing the window through the window manager. Escape chooses the only
// button of a one-button alert and does nothing when there are more (give
// a button B_ESCAPE as its shortcut to change that). A button's shortcut
// key, letters in either case, chooses it. An alert that is quit without a
// choice makes Go() return -1 and sends nothing.
//
// Without a display the alert goes to standard error: when standard input
// is a terminal it asks which button, otherwise it takes the last button,
// which is the default one. BALERT_CHOICES (indices separated by commas,
// one per alert in the order they are shown) answers alerts without
// showing them, on any display.
#ifndef _ALERT_H
#define _ALERT_H

#include <memory>
#include <string>
#include <vector>

#include <InterfaceDefs.h>
#include <Window.h>

class BInvoker;

class BAlert : public BWindow {
public:
	BAlert(const char* title, const char* text, const char* button0,
		const char* button1 = NULL, const char* button2 = NULL,
		button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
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
	// Whether this alert is answered on standard error rather than in a
	// window; *scripted holds the scripted index, or -1.
	bool _AnswersHeadless(int32* scripted);
	int32 _ChooseHeadless(bool mayAsk, int32 scripted);
	// Lays the window out, centres it and shows it; the caller must not
	// touch the alert afterwards, as a choice may delete it at any time.
	void _Open();
	void _HandleKey(const char* bytes);
	// Hands the choice to whoever waits for it, once.
	void _Deliver(int32 index);
	void _Finish(int32 index);

	virtual std::unique_ptr<BPrivate::Surface> MakeSurface(
		const BMessenger& events);

	std::string fText;
	std::vector<std::string> fButtons;
	std::vector<char> fShortcuts;
	button_width fButtonWidth;
	button_spacing fButtonSpacing;
	alert_type fType;
	BInvoker* fInvoker;
	std::shared_ptr<Choice> fChoice;
	bool fDelivered;
};

#endif // _ALERT_H
