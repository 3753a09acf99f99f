// The same lines of two input channels, found as the lines lie in the channel buffers: what both
// buffers hold alike is passed over at once, and the line that runs on past a buffer is held as
// channel 1's bytes and matched by channel 2's, turned into strings only from a difference on.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"

// Both channels must stand at the start of a line. Passes both over what their buffers hold alike,
// ending on a byte inside a line: the whole lines there and the beginning of the next, which
// holdLine then continues; or, where they hold nothing but line ends, over whole lines with a byte
// of the next left. It asks DOS for nothing and raises nothing.
void passEqualLines(int16_t first, int16_t second);

namespace sameLineRoutines {
void holdLine(int16_t number);
bool sameAsHeldLine(int16_t number);
}

// Reads a line from the channel as readLine does, with the same DOS reads and the same errors, and
// holds it: its bytes as they lie, NULs and all, or a string once those bytes grow many. A line that
// passEqualLines began is read on from where it stopped, and held with the lines passed before it.
inline constexpr Service<sameLineRoutines::holdLine> holdLine;

// Reads a line from the channel as readLine does, with the same DOS reads and the same errors, and
// tells whether it equals the held line. A line that passEqualLines began is read on likewise.
inline constexpr Service<sameLineRoutines::sameAsHeldLine> sameAsHeldLine;

// A new process has no line-holding area yet: the first line held takes the machine's.
void startSameLines();
