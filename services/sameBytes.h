// Whether two input channels' files hold the same bytes, every one of them: what the line reader
// drops (NULs, an LF after a line-ending CR) and what follows a Ctrl-Z count here as well. Where
// the machine holds the copies ahead, the line comparison keeps an account of what it passed in
// step and compared byte for byte, so that only the rest is read again.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"

namespace sameByteRoutines {
bool sameBytes(int16_t first, int16_t second);
}

// True when both files hold the same bytes to the lengths channelLength gave them (taken before).
// Compares what the account leaves open: the stretches the line comparison passed in step without
// comparing them as bytes, then everything from where it left both channels in step (from their
// start where it kept no account), moving both channels there and reading through their buffers,
// the first channel's read before the second's. A refused read is the error any read gives, and a
// disk file that ends before its length 57 "Device I/O error"; a refused move 63 "Bad record
// number". A device, whose bytes come once, is left to the line comparison: true.
inline constexpr Service<sameByteRoutines::sameBytes> sameBytes;

// Both channels stand at `to` in their files, having passed in step from where the account of
// this pair stood (sameBytesTo): with `compared`, every byte between was found the same as it
// lies; without, those bytes are left for sameBytes.
void passedInStep(int16_t first, int16_t second, uint32_t to, bool compared);
// Where the account of the two channels stands: both were passed in step up to there, as
// passedInStep told it; 0 for channels opened since, or where no account is kept.
uint32_t sameBytesTo(int16_t first, int16_t second);
