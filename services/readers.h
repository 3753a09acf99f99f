// The text readers: one string field, or one line, from an input channel.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"
#include "services/strings.h"

namespace readerRoutines {
String readStringField(int16_t number);
String readLine(int16_t number);
String readRestOfLine(int16_t number, Text collected, bool afterLf);
}

// A field: leading spaces skipped, double quotes honoured, ended by a comma or a line end.
inline constexpr Service<readerRoutines::readStringField> readStringField;
// A line: every byte but NUL kept, ended by a line-ending CR or the end of the data.
inline constexpr Service<readerRoutines::readLine> readLine;
// The rest of a line whose first bytes were consumed already: `collected` is what they gave, and
// `afterLf` tells whether the last of them was an LF; `collected` lies outside the string space.
// The end of the data finishes it, as any line after its first byte.
inline constexpr Service<readerRoutines::readRestOfLine> readRestOfLine;

// One read collects at most this many bytes before error 5 "Illegal function call".
constexpr uint16_t maxCollectedText = 32766;
