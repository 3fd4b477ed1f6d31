// How X input reads on this platform: X buttons, modifier masks and key
// symbols turned into the values that mouse and key messages carry. Pure
// functions of their arguments (the click counter keeps the last click),
// kept apart from the connection so that they can be checked without a
// server. The display thread is their only caller in the platform.
#ifndef _X11_INPUT_H
#define _X11_INPUT_H

#include <SupportDefs.h>

namespace BPrivate {

// The platform's flag for an X button: 1 is the primary button, 3 the
// secondary and 2 the tertiary one; every other button (the wheel's 4 to
// 7, side buttons) has none.
uint32 X11ButtonFlag(unsigned int button);

// The buttons that an X event's state mask says are held.
uint32 X11ButtonsFromState(unsigned int state);

// The platform's modifier flags for an X state mask: Shift, Control, the
// Alt key (Mod1) as Command, the logo key (Mod4) as Option, Caps Lock.
uint32 X11ModifiersFromState(unsigned int state);

// What a key with this X key symbol types, as the UTF-8 "bytes" of a key
// message, NUL-terminated in bytes. Keys with a meaning of their own read
// as the platform's key bytes (Return "\n", the arrows B_LEFT_ARROW...,
// function keys B_FUNCTION_KEY). The result is the number of bytes, 0 for
// keys that type nothing (Shift alone, keys without a character).
int32 X11KeyBytes(unsigned long keysym, char bytes[5]);

// Where content `inner` pixels long starts inside `outer` pixels when it
// is centred: negative when it does not fit. An odd pixel of slack or of
// overflow goes to the end.
int32 X11CenteredOffset(int32 outer, int32 inner);

// How content `inner` pixels long shows in `outer` pixels along one axis,
// as pieces: content pixels from..from + length - 1 at outer pixel to
// onwards. Content that fits is one piece, centred. Content that does not
// keeps its first pixel and its last outer - 1 ones, so that a frame
// around it stays whole and what is cut is just inside its first edge.
// Returns the number of pieces (0 when outer or inner is not positive).
struct X11Span {
	int32 from;
	int32 length;
	int32 to;
};
int32 X11FitSpans(int32 outer, int32 inner, X11Span spans[2]);

// Counts the clicks of a multiple click: a press of the same button as the
// last one, soon enough after it and close enough to it, is the next click
// of the same series; anything else starts a new series at 1.
class X11ClickCounter {
public:
	// X server time in milliseconds (it wraps); root coordinates.
	int32 Count(unsigned int button, unsigned long time, int x, int y);

private:
	unsigned int fButton = 0;
	unsigned long fTime = 0;
	int fX = 0;
	int fY = 0;
	int32 fClicks = 0;
};

} // namespace BPrivate

#endif // _X11_INPUT_H
