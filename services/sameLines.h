// The same lines of two input channels, found as the lines lie in the channel buffers: channel 1's
// line is held as its bytes and matched by channel 2's, turned into strings only from a difference
// on; and after a match, what both copies hold alike is passed over at once.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"

// When both channels are passed over equal lines, and why there. Each DOS read of a copy can fail,
// and its error names the comparison's call that made it, so the reads must come in the calls, and
// in the order, that reading both copies a line at a time makes them: channel 1's line, then
// channel 2's. A pair of lines goes endOfFile(1), holdLine(1), sameAsHeldLine(2):
// - holdLine(1) first passes both channels, channel 2 too, when sameAsHeldLine(2) matched the
//   line before: that match is the state it goes by (the matcher). It passes them over what their
//   buffers hold alike, 512 bytes at most, with no DOS read; the bytes passed are kept
//   as the beginning of its line. It runs here, not at the end of the match, because endOfFile(1)
//   must still find this line's bytes ahead and make only the refill that line by line makes.
// - sameAsHeldLine(2), once the line matches, passes equal lines again at a second level: whole
//   lines, over all that the machine holds of both copies in memory (passEqualLinesAhead), making
//   the reads those lines span as reading them line by line makes them, in that order where the
//   machine tells orders apart. It stops at the start of a line, where endOfFile(1) is asked next
//   as before. DOS itself holds nothing ahead of a buffer: there it passes nothing.
namespace sameLineRoutines {
void holdLine(int16_t number);
bool sameAsHeldLine(int16_t number);
}

// Reads a line from the channel as readLine does, with the same DOS reads and the same errors, and
// holds it: its bytes as they lie, NULs and all, or a string once those bytes grow many, or when
// the channel is a device. When the channel's last line was held and matched by another channel,
// both first pass over what their buffers hold alike, whole lines and the beginning of the next:
// the lines there are the same on both, and this line is read on from where they stop.
inline constexpr Service<sameLineRoutines::holdLine> holdLine;

// Reads a line from the channel as readLine does, with the same DOS reads and the same errors, and
// tells whether it equals the held line. A line that holdLine began by passing both channels is
// read on from where they stopped. When the lines are the same, both channels go on over the whole
// lines ahead that are alike on both, as far as the machine holds both copies in memory, with the
// DOS reads that reading them line by line makes.
inline constexpr Service<sameLineRoutines::sameAsHeldLine> sameAsHeldLine;

// A new process holds no line and has no line-holding area yet: the first line held takes the machine's.
void startSameLines();
