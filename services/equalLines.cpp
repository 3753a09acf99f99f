// Passing over equal lines: the two buffers compared as blocks of memory, channel 1's line ends
// found among the bytes they share.
#include "services/equalLines.h"

#include "services/byteRuns.h"
#include "services/channels.h"

namespace {

// The length of the whole lines at the start of `bytes` (a line start) whose line-ending CR, and
// the LF that CR consumes, lie before the last of the `length` bytes.
uint16_t wholeLinesLength(const uint8_t* bytes, uint16_t length) {
    uint16_t lineStart = 0;
    uint16_t from = 0;
    while (from < length) {
        const void* found = __builtin_memchr(bytes + from, byteRuns::cr, length - from);
        if (found == nullptr) break;
        const uint16_t at = static_cast<uint16_t>(static_cast<const uint8_t*>(found) - bytes);
        from = static_cast<uint16_t>(at + 1);
        // A CR directly after an LF of its own line belongs to the line.
        if (at != lineStart && bytes[at - 1] == byteRuns::lf) continue;
        if (from < length && bytes[from] == byteRuns::lf) ++from;
        if (from >= length) break;
        lineStart = from;
    }
    return lineStart;
}

}  // namespace

void passEqualLines(int16_t first, int16_t second) {
    const Text one = bufferedBytes(first);
    const Text two = bufferedBytes(second);
    if (one.length == 0 || two.length == 0) return;
    const uint16_t shared = byteRuns::commonLength(one.bytes(), two.bytes(), one.length < two.length ? one.length : two.length);
    const uint16_t passed = wholeLinesLength(one.bytes(), shared);
    if (passed == 0) return;
    passBufferedBytes(first, passed);
    passBufferedBytes(second, passed);
}
