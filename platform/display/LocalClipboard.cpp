// The clipboard of a process without X: the text stays in the process.
#include "Clipboard.h"

#include <mutex>

namespace BPrivate {

namespace {

class LocalClipboard : public Clipboard {
public:
	void SetText(ClipboardKind kind, const std::string& text) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		Slot(kind) = { true, text };
	}

	bool GetText(ClipboardKind kind, std::string* text) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		const Held& held = Slot(kind);
		// The flag, not the text, decides: an empty string that was set still counts as held. When
		// nothing is held *text stays as it was, and a null text just asks whether there is any.
		if (held.has && text != nullptr)
			*text = held.text;
		return held.has;
	}

private:
	struct Held {
		bool has = false;
		std::string text;
	};

	// Callers hold fLock, also while they use the returned reference.
	Held& Slot(ClipboardKind kind)
	{
		return kind == ClipboardKind::Primary ? fPrimary : fClipboard;
	}

	std::mutex fLock;
	Held fClipboard;
	Held fPrimary;
};

} // namespace


std::unique_ptr<Clipboard>
MakeLocalClipboard()
{
	return std::make_unique<LocalClipboard>();
}

} // namespace BPrivate
