// What the platform knows of a message beyond its fields.
#ifndef _PRIVATE_MESSAGE_PRIVATE_H
#define _PRIVATE_MESSAGE_PRIVATE_H

class BMessage;

namespace BPrivate {

// Whether the message is a copy that a BMessageRunner sent, such as a
// periodic tick.
bool IsRunnerMessage(const BMessage* message);
void MarkRunnerMessage(BMessage* message);

} // namespace BPrivate

#endif // _PRIVATE_MESSAGE_PRIVATE_H
