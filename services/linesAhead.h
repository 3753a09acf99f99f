// Equal whole lines passed at once over far more than a buffer, where the machine holds both
// copies' next bytes in memory, with as many DOS reads as reading them line by line makes, and in
// its order where the machine tells the orders of reads apart.
#pragma once

#include <stdint.h>

// Both channels must stand at the start of a line, with no byte of it taken yet (looking at it is
// fine). Passes both over the whole lines ahead that are alike on both, as far as the machine holds
// both copies (gathering more once for a line that runs on past what it holds), ending at the start
// of a line; gives whether it passed any. The reads it makes cannot fail, and it raises nothing. It
// passes nothing unless the channels' buffers end at the same distance ahead.
bool passEqualLinesAhead(int16_t first, int16_t second);
