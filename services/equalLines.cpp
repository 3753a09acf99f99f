// Passing over equal lines: the two buffers compared as blocks of memory, channel 1's line ends
// found among the bytes they share.
#include "services/equalLines.h"

#include "services/byteRuns.h"
#include "services/channels.h"

namespace {

// The length of the whole lines at the start of `bytes` (a line start) whose line-ending CR, and
// the LF that CR consumes, lie before the last of the `length` bytes. Found from the end: a CR
// right at the start, or after any byte but LF, surely ends a line. One after an LF may too, when
// that LF was consumed by a line end; such a CR is passed by, and the search goes on before it.
uint16_t wholeLinesLength(const uint8_t* bytes, uint16_t length) {
    const uint8_t* end = bytes + length;
    while (const uint8_t* const cr = byteRuns::findLastCr(bytes, end)) {
        end = cr;
        if (cr != bytes && cr[-1] == byteRuns::lf) continue;
        uint16_t next = static_cast<uint16_t>(cr - bytes + 1);
        if (next < length && bytes[next] == byteRuns::lf) ++next;
        if (next < length) return next;
    }
    return 0;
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
