// One line of a channel held as the bytes it lies in, so that the same line of another channel can
// be checked against it without turning either into a string while the two agree.
#pragma once

#include <stdint.h>

// Reads one line from the channel as readLine does, with the same DOS reads and the same errors,
// and holds it: as its bytes, NULs and all, or as a string once those bytes grow many.
void holdLine(int16_t number);

// Reads one line from the channel as readLine does, with the same DOS reads and the same errors,
// and tells whether it equals the held line. While its bytes are the held bytes nothing is
// collected; from the first difference on, the rest of the line is read as a string.
bool sameAsHeldLine(int16_t number);
