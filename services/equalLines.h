// Passing over the lines that two input channels hold alike, without reading them as strings.
#pragma once

#include <stdint.h>

// Both channels must stand at the start of a line. Where the bytes still waiting in their two
// buffers are the same, the lines they make are the same line for line, so both channels are moved
// on together over the whole lines of that stretch, as far as a line-ending CR (and an LF that it
// consumes) that the stretch holds with a byte after it. So channel `first` still has data
// afterwards and either channel still holds its next line's first byte.
//
// It asks DOS for nothing and raises nothing: a line too long, a Ctrl-Z, a difference or the end of
// a buffer stays for the line reader to meet, where it would have met it anyway.
void passEqualLines(int16_t first, int16_t second);
