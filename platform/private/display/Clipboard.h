// The system's clipboard as text views use it: two places that hold text,
// the clipboard proper (what Copy and Cut put there and Paste takes) and
// the primary selection (the text last selected, pasted by the middle
// button on X desktops).
//
// On X the text is shared with every other client through the CLIPBOARD
// and PRIMARY selections: a connection and a thread of the clipboard's own
// hold them and answer other clients' requests, so that no window's thread
// serves them; both are started on first use. Without X the text stays
// in the process.
//
// Any thread may call. Text reads wait a bounded time for the client that
// owns the selection and give up with false.
#ifndef _PRIVATE_CLIPBOARD_H
#define _PRIVATE_CLIPBOARD_H

#include <memory>
#include <string>

namespace BPrivate {

enum class ClipboardKind { Clipboard, Primary };

class Clipboard {
public:
	virtual ~Clipboard() = default;

	// The process's clipboard, made on first call for the display in use.
	static Clipboard& Default();

	virtual void SetText(ClipboardKind kind, const std::string& text) = 0;
	// False when there is no text there.
	virtual bool GetText(ClipboardKind kind, std::string* text) = 0;
};

// The one that keeps the text in the process.
std::unique_ptr<Clipboard> MakeLocalClipboard();

} // namespace BPrivate

#endif // _PRIVATE_CLIPBOARD_H
