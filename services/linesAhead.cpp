// Whole equal lines passed over the bytes both machines' copies hold ahead, and the DOS reads
// they span made as reading them line by line makes them: per line, channel 1's reads before
// channel 2's.
#include "services/linesAhead.h"

#include "services/byteRuns.h"
#include "services/channelBytes.h"

namespace {

using byteRuns::cr;
using byteRuns::lf;

// Every line of a window this long is shorter than the longest a line may collect.
constexpr uint16_t longestWindow = 32766;

// Whether the CR at `at` ends its line, in bytes that begin at the start of a line: it does unless
// an LF of the line stands just before it; an LF directly after a line-ending CR is no byte of a
// line, so a CR after it begins a line and ends it.
bool endsLine(const uint8_t* bytes, uint16_t at) {
    while (at > 0 && bytes[at - 1] == lf) {
        if (at < 2 || bytes[at - 2] != cr) return false;
        at = static_cast<uint16_t>(at - 2);
    }
    return true;
}

// The first CR in [from, to) that ends its line, or `to`.
uint16_t firstLineEnd(const uint8_t* bytes, uint16_t from, uint16_t to) {
    while (from < to) {
        const void* found = __builtin_memchr(bytes + from, cr, static_cast<size_t>(to - from));
        if (found == nullptr) break;
        const uint16_t at = static_cast<uint16_t>(static_cast<const uint8_t*>(found) - bytes);
        if (endsLine(bytes, at)) return at;
        from = static_cast<uint16_t>(at + 1);
    }
    return to;
}

}  // namespace

bool passEqualLinesAhead(int16_t first, int16_t second) {
#ifdef HALVO_ONE_SEGMENT
    // DOS reads into the channel's buffer and holds nothing ahead of it: no line would pass here,
    // and the code would take from the string space of the one segment.
    (void)first;
    (void)second;
    return false;
#endif
    const uint16_t size = bufferSizeOf(first);
    const uint16_t rest = leftInBuffer(first);
    if (bufferSizeOf(second) != size || leftInBuffer(second) != rest) return false;
    const Text one = bytesAhead(first, longestWindow);
    const Text two = bytesAhead(second, longestWindow);
    uint16_t length = one.length < two.length ? one.length : two.length;
    const uint8_t* const bytes = one.bytes();
    // Channel 1's data ends at a Ctrl-Z; up to there channel 2 holds the same bytes or differs.
    if (const void* ctrlZ = __builtin_memchr(bytes, byteRuns::ctrlZ, length)) {
        length = static_cast<uint16_t>(static_cast<const uint8_t*>(ctrlZ) - bytes);
    }
    length = byteRuns::commonLength(bytes, two.bytes(), length);
    if (length < 2) return false;
    // A CR ends a line here only with the byte after it in the window: an LF there is consumed.
    const uint16_t searchEnd = static_cast<uint16_t>(length - 1);

    // Reading line by line reads a buffer where it first needs the buffer's first byte: in the
    // line that holds the byte before it when that is a line-ending CR (which looks one byte on),
    // else in the line that holds it. The buffers whose first bytes one line needs are read by
    // channel 1, then by channel 2; both channels' buffers begin at the same places here. Where
    // each line needs one buffer, the reads go in turn, a buffer at a time.
    uint32_t nextBuffer = rest % size;
    uint16_t passed = 0;
    uint16_t inTurnTo = 0;  // how far the lines that need a buffer each have been found
    uint16_t from = 0;
    int32_t lastEnd = -1;
    for (;;) {
        const uint16_t end = firstLineEnd(bytes, from, searchEnd);
        if (end == searchEnd) break;
        if (nextBuffer <= end + 1u) {
            // The line that ends at `end` needs every buffer from nextBuffer up to the byte after it.
            const uint32_t beyond = end + 1u - nextBuffer;
            const uint32_t last = beyond < size ? nextBuffer : nextBuffer + beyond / size * size;
            const uint16_t to = static_cast<uint16_t>(last + 1);
            if (last == nextBuffer) {
                inTurnTo = to;
            } else {
                if (inTurnTo > passed) {
                    passBytesAheadInTurn(first, second, static_cast<uint16_t>(inTurnTo - passed));
                    passed = inTurnTo;
                }
                passBytesAhead(first, static_cast<uint16_t>(to - passed));
                passBytesAhead(second, static_cast<uint16_t>(to - passed));
                passed = to;
            }
            nextBuffer = last + size;
        }
        lastEnd = end;
        // Line ends before the next buffer's first byte is needed change nothing in the reads.
        from = static_cast<uint16_t>(end + 1);
        if (nextBuffer > from + 1u) from = static_cast<uint16_t>(nextBuffer - 1 < searchEnd ? nextBuffer - 1 : searchEnd);
    }
    // The last line end may lie among those passed over.
    for (uint16_t end; lastEnd >= 0 && (end = firstLineEnd(bytes, static_cast<uint16_t>(lastEnd + 1), from)) != from;) {
        lastEnd = end;
    }
    if (lastEnd < 0) return false;
    if (inTurnTo > passed) {
        passBytesAheadInTurn(first, second, static_cast<uint16_t>(inTurnTo - passed));
        passed = inTurnTo;
    }
    // The lines end there; one byte further is a line's first byte that its line end looked at.
    const uint16_t lineStart = static_cast<uint16_t>(lastEnd + 1 + (bytes[lastEnd + 1] == lf ? 1 : 0));
    if (passed < lineStart) {
        passBytesAhead(first, static_cast<uint16_t>(lineStart - passed));
        passBytesAhead(second, static_cast<uint16_t>(lineStart - passed));
    } else if (passed > lineStart) {
        putBackByte(first);
        putBackByte(second);
    }
    return true;
}
