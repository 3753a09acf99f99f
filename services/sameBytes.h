// Whether two input channels' files hold the same bytes, every one of them: what the line reader
// drops (NULs, an LF after a line-ending CR) and what follows a Ctrl-Z count here as well.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"

namespace sameByteRoutines {
bool sameBytes(int16_t first, int16_t second);
}

// True when both files hold the same bytes to their ends. Reads them from where they were last
// found the same (bytesFoundSame, as the line comparison leaves it: from their start where it
// keeps no such account) through the channels' buffers, the first channel's read before the
// second's. A refused read is the error any read gives, and a disk file that ends before the
// length channelLength gave it 57 "Device I/O error"; a refused move 63 "Bad record number". A
// device, whose bytes come once, is left to the line comparison: true.
inline constexpr Service<sameByteRoutines::sameBytes> sameBytes;
