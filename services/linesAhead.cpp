// Whole equal lines passed over the bytes of both copies that the machine holds ahead, and the DOS
// reads they span made as reading them line by line makes them: in the same order (per line,
// channel 1's reads before channel 2's) where the machine tells orders apart, else as many of each.
#include "services/linesAhead.h"

#include "platform/machine.h"
#include "services/byteRuns.h"
#include "services/channelBytes.h"
#include "services/lineScanner.h"

namespace {

// Every line of a window this long is shorter than the longest a line may collect.
constexpr uint16_t longestWindow = 32766;

// The first CR in [from, to) that ends its line, or `to`.
uint16_t firstLineEnd(const uint8_t* bytes, uint16_t from, uint16_t to) {
    return static_cast<uint16_t>(lineScanner::nextLineEnd(bytes, from, to));
}

// The last CR in [0, to) that ends its line, or -1: looked for from the end back, where
// SSE2 is at hand 64 bytes at a time while none of them is a CR (lines run to thousands of bytes).
int32_t lastLineEnd(const uint8_t* bytes, uint16_t to) {
    for (const uint8_t* at = bytes + to; at > bytes;) {
#ifdef __SSE2__
        typedef char Bytes __attribute__((vector_size(16)));
        constexpr char cr = lineScanner::cr;
        const Bytes crs = {cr, cr, cr, cr, cr, cr, cr, cr, cr, cr, cr, cr, cr, cr, cr, cr};
        const auto crsAmong = [&crs](const uint8_t* from) {
            Bytes sixteen;
            __builtin_memcpy(&sixteen, from, sizeof sixteen);
            return sixteen == crs;
        };
        if (at - bytes >= 64) {
            const auto any = crsAmong(at - 64) | crsAmong(at - 48) | crsAmong(at - 32) | crsAmong(at - 16);
            if (__builtin_ia32_pmovmskb128(reinterpret_cast<Bytes>(any)) == 0) {
                at -= 64;
                continue;
            }
        }
        if (at - bytes >= 16) {
            const unsigned crBits =
                static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Bytes>(crsAmong(at - 16))));
            if (crBits == 0) {
                at -= 16;
                continue;
            }
            at = at - 16 + (31 - __builtin_clz(crBits));  // the last of them
        } else {
            --at;
        }
#else
        --at;
#endif
        const size_t offset = static_cast<size_t>(at - bytes);
        if (*at == lineScanner::cr && !lineScanner::afterLfAt(bytes, offset)) return static_cast<int32_t>(offset);
    }
    return -1;
}

// How many of the first `length` bytes are the same in both and data: channel 1's data ends at
// a Ctrl-Z, and up to there channel 2 holds the same bytes or differs.
uint16_t equalData(Text one, Text two, uint16_t length) {
    if (length < 2) return length;  // none at the end of the data, where it is asked after a match
    if (const void* ctrlZ = __builtin_memchr(one.bytes(), lineScanner::ctrlZ, length)) {
        length = static_cast<uint16_t>(static_cast<const uint8_t*>(ctrlZ) - one.bytes());
    }
    return byteRuns::commonLength(one.bytes(), two.bytes(), length);
}

// Passes both channels over the whole lines among `length` bytes alike, as passEqualLinesAhead.
bool passLines(int16_t first, int16_t second, const uint8_t* bytes, uint16_t length, uint16_t rest, uint16_t size);
bool passLinesInAnyOrder(int16_t first, int16_t second, const uint8_t* bytes, uint16_t length);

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
    // A machine that tells nothing by the order of reads from held bytes takes each channel's at once.
    const bool anyOrder = machine().readsHeldInAnyOrder();
    // What the machine holds already; more is gathered only for a line that runs on past it.
    for (bool gathered = false;; gathered = true) {
        const Text one = bytesAhead(first, longestWindow, gathered);
        const Text two = bytesAhead(second, longestWindow, gathered);
        const uint16_t held = one.length < two.length ? one.length : two.length;
        const uint16_t length = equalData(one, two, held);
        if (anyOrder ? passLinesInAnyOrder(first, second, one.bytes(), length)
                     : passLines(first, second, one.bytes(), length, rest, size)) {
            return true;
        }
        if (gathered || length < held || held == longestWindow) return false;
    }
}

namespace {

// One step of the reads that passing the lines makes: both channels go in turn, a buffer at a
// time, up to `inTurnTo` (where they stand further on already, they do not); then each at once up
// to `to`, or, where they stand one byte past it, back over that byte.
struct ReadStep {
    uint16_t inTurnTo;
    uint16_t to;
};

// The reads that reading the lines among `length` bytes alike one by one makes, planned a step at
// a time from where each line ends and where each buffer begins; it reads nothing itself.
//
// Reading line by line reads a buffer where it first needs the buffer's first byte: in the line
// that holds the byte before it when that is a line-ending CR (which looks one byte on), else in
// the line that holds it. The buffers whose first bytes one line needs are read by channel 1, then
// by channel 2; both channels' buffers begin at the same places here. Where each line needs one
// buffer, the reads go in turn, a buffer at a time.
class LineReads {
public:
    LineReads(const uint8_t* bytes, uint16_t length, uint16_t rest, uint16_t size)
        : bytes(bytes), size(size), nextBuffer(rest % size), searchEnd(length < 2 ? 0 : static_cast<uint16_t>(length - 1)),
          planned(length < 2) {}

    // The next step, false once none is left; none at all when no line ends among the bytes. The
    // last step ends at the start of the line after the last line end.
    bool next(ReadStep& step) {
        if (planned) return false;
        for (;;) {
            const uint16_t end = firstLineEnd(bytes, from, searchEnd);
            if (end == searchEnd) break;
            bool stepFound = false;
            if (nextBuffer <= end + 1u) {
                // The line that ends at `end` needs every buffer from nextBuffer up to the byte after it.
                const uint32_t beyond = end + 1u - nextBuffer;
                const uint32_t last = beyond < size ? nextBuffer : nextBuffer + beyond / size * size;
                const uint16_t to = static_cast<uint16_t>(last + 1);
                if (last == nextBuffer) {
                    inTurnTo = to;
                } else {
                    step = {inTurnTo, to};
                    stepFound = true;
                }
                nextBuffer = last + size;
            }
            lastEnd = end;
            // Line ends before the next buffer's first byte is needed change nothing in the reads.
            from = static_cast<uint16_t>(end + 1);
            if (nextBuffer > from + 1u) from = static_cast<uint16_t>(nextBuffer - 1 < searchEnd ? nextBuffer - 1 : searchEnd);
            if (stepFound) return true;
        }
        planned = true;
        // The last line end may lie among those passed over.
        for (uint16_t end; lastEnd >= 0 && (end = firstLineEnd(bytes, static_cast<uint16_t>(lastEnd + 1), from)) != from;) {
            lastEnd = end;
        }
        if (lastEnd < 0) return false;
        // The lines end there; one byte further is a line's first byte that its line end looked at.
        const uint16_t lineStart =
            static_cast<uint16_t>(lastEnd + 1 + (lineScanner::goesWithLineEnd(bytes[lastEnd + 1]) ? 1 : 0));
        step = {inTurnTo, lineStart};
        return true;
    }

private:
    const uint8_t* const bytes;
    const uint16_t size;
    uint32_t nextBuffer;      // where the next buffer begins, counted from the channels' position
    const uint16_t searchEnd;  // a CR ends a line here only with the byte after it in the window
    bool planned;
    uint16_t inTurnTo = 0;  // how far the lines that need a buffer each have been found
    uint16_t from = 0;
    int32_t lastEnd = -1;
};

// Makes one step's reads on both channels, which stand `passed` bytes on, and moves that on.
void makeReads(int16_t first, int16_t second, ReadStep step, uint16_t& passed) {
    if (step.inTurnTo > passed) {
        passBytesAheadInTurn(first, second, static_cast<uint16_t>(step.inTurnTo - passed));
        passed = step.inTurnTo;
    }
    if (passed < step.to) {
        passBytesAhead(first, static_cast<uint16_t>(step.to - passed));
        passBytesAhead(second, static_cast<uint16_t>(step.to - passed));
        passed = step.to;
    } else if (passed > step.to) {
        putBackByte(first);
        putBackByte(second);
    }
}

bool passLines(int16_t first, int16_t second, const uint8_t* bytes, uint16_t length, uint16_t rest, uint16_t size) {
    LineReads reads(bytes, length, rest, size);
    ReadStep step;
    if (!reads.next(step)) return false;
    uint16_t passed = 0;
    do {
        makeReads(first, second, step, passed);
    } while (reads.next(step));
    return true;
}

// The same lines passed, each channel's reads made at once: the reads up to the byte after the
// last line end, which a line end looks at.
bool passLinesInAnyOrder(int16_t first, int16_t second, const uint8_t* bytes, uint16_t length) {
    if (length < 2) return false;
    const int32_t lastEnd = lastLineEnd(bytes, static_cast<uint16_t>(length - 1));
    if (lastEnd < 0) return false;
    const uint16_t through = static_cast<uint16_t>(lastEnd + 2);
    passBytesAhead(first, through);
    passBytesAhead(second, through);
    if (!lineScanner::goesWithLineEnd(bytes[lastEnd + 1])) {  // the next line's first byte, looked at and put back
        putBackByte(first);
        putBackByte(second);
    }
    return true;
}

}  // namespace
