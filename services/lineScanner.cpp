// The line rules over windows that hold several lines, and the bytes a line keeps.
#include "services/lineScanner.h"

#include "services/byteRuns.h"

namespace lineScanner {

size_t wholeLines(const uint8_t* bytes, size_t count) {
    size_t passed = 0;
    for (;;) {
        const LineScan line = scanLine(bytes + passed, count - passed, false);
        if (line.stop != LineStop::lineEnd) return passed;
        size_t next = passed + line.length + 1;
        if (next < count && goesWithLineEnd(bytes[next])) ++next;
        if (next >= count) return passed;  // the next line's first byte, or the LF, is not in the window
        passed = next;
    }
}

uint16_t keptLength(const uint8_t* bytes, uint16_t length) {
    uint16_t nuls = 0;
    for (uint16_t i = 0; i < length; ++i) nuls = static_cast<uint16_t>(nuls + (bytes[i] == nul));
    return static_cast<uint16_t>(length - nuls);
}

uint16_t keepInPlace(uint8_t* bytes, uint16_t length) {
    const uint8_t* const end = bytes + length;
    uint8_t* to = bytes;
    const uint8_t* from = bytes;
    while (from < end) {
        const uint8_t* const found = findByte(from, end, nul);
        const uint8_t* const runEnd = found ? found : end;
        // Forward, one byte at a time: the run slides down over the NULs it replaces.
        if (to != from) {
            for (const uint8_t* at = from; at < runEnd; ++at) *to++ = *at;
        } else {
            to += runEnd - from;
        }
        from = byteRuns::skipNuls(runEnd, end);
    }
    return static_cast<uint16_t>(to - bytes);
}

}  // namespace lineScanner
