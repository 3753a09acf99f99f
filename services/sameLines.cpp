// Equal lines passed in the buffers, and the held line: channel 1's bytes kept until its line ends,
// then channel 2's compared with them as memory.
#include "services/sameLines.h"

#include "services/byteRuns.h"
#include "services/channels.h"
#include "services/readers.h"
#include "services/runtime.h"
#include "services/serviceEntry.h"

namespace {

// As many bytes as a line may collect: a line whose bytes, NULs included, outnumber them is held
// as a string instead, which also leaves the limit of 5 "Illegal function call" to the line reader.
uint8_t heldBytes[maxCollectedText];
uint16_t heldLength = 0;
// The held line's last bytes, left where they lie in the holding channel's buffer, which no read
// refills before the other channel's line has been matched.
const uint8_t* tailBytes = nullptr;
uint16_t tailLength = 0;
bool endedByCr = false;  // otherwise by the end of the data
bool heldAsString = false;
String heldString;
// The first bytes of a line that passEqualLines passed on both channels, held already; and for the
// held line, how many of its bytes the matching channel has passed so, and what they collect.
uint16_t passedIntoLine = 0;
uint16_t alreadyMatched = 0;
uint16_t alreadyCollected = 0;
bool alreadyAfterLf = false;

// Where the line ended by the CR at `cr` is over (after an LF that it consumes), or 0 when that is
// not certain from the `length` bytes: a CR after an LF may or may not end a line, and the byte
// after the last one is not known.
uint16_t lineEndAfter(const uint8_t* bytes, const uint8_t* cr, uint16_t length) {
    if (cr != bytes && cr[-1] == byteRuns::lf) return 0;
    uint16_t next = static_cast<uint16_t>(cr - bytes + 1);
    if (next >= length) return 0;
    if (bytes[next] == byteRuns::lf) ++next;
    return next;
}

// The length of the whole lines at the start of `bytes` (a line start) that end before the last of
// the `length` bytes, found from the end.
uint16_t wholeLinesLength(const uint8_t* bytes, uint16_t length) {
    const uint8_t* end = bytes + length;
    while (const uint8_t* const cr = byteRuns::findLastCr(bytes, end)) {
        end = cr;
        const uint16_t next = lineEndAfter(bytes, cr, length);
        if (next != 0 && next < length) return next;
    }
    return 0;
}

bool endsWithLf(const uint8_t* bytes, uint16_t length) { return length > 0 && bytes[length - 1] == byteRuns::lf; }

// The line-end rule on the bytes after a line-ending CR: an LF there is consumed.
void passLineEnd(int16_t number, Text after) {
    if (after.length == 0) after = nextBufferedBytes(number);
    if (after.length > 0 && after[0] == byteRuns::lf) passBufferedBytes(number, 1);
}

Text firstWindow(int16_t number) {
    const Text window = bufferedBytes(number);
    return window.length > 0 ? window : nextBufferedBytes(number);
}

// The line's bytes so far, NULs dropped, and the rest of it read as a string.
void holdAsString(int16_t number) {
    const bool afterLf = endsWithLf(heldBytes, heldLength);
    alreadyCollected = byteRuns::countNonNul(heldBytes, alreadyMatched);
    alreadyAfterLf = endsWithLf(heldBytes, alreadyMatched);
    const uint16_t collected = byteRuns::dropNuls(heldBytes, heldLength);
    heldString = readRestOfLine(number, Text(heldBytes, collected), afterLf);
    heldAsString = true;
}

// Passes the channel over the bytes that match `part` from `done` on; false at a difference or at
// the end of the data.
bool matchPart(int16_t number, Text& window, const uint8_t* part, uint16_t length, uint16_t& done) {
    while (done < length) {
        if (window.length == 0) {
            window = nextBufferedBytes(number);
            if (window.length == 0) return false;
        }
        const uint16_t wanted = static_cast<uint16_t>(length - done);
        const uint16_t count = window.length < wanted ? window.length : wanted;
        const uint16_t same = byteRuns::commonLength(window.bytes(), part + done, count);
        window = passBufferedBytes(number, same);
        done = static_cast<uint16_t>(done + same);
        if (same < count) return false;
    }
    return true;
}

// Channel `number` stands `matched` bytes into its line, all of them the held line's: the rest of
// its line is read as a string and the two lines compared as strings.
bool compareRestOfLine(int16_t number, uint16_t matched) {
    if (tailLength > 0) {
        __builtin_memcpy(heldBytes + heldLength, tailBytes, tailLength);
        heldLength = static_cast<uint16_t>(heldLength + tailLength);
        tailLength = 0;
    }
    const bool afterLf = endsWithLf(heldBytes, matched);
    const uint16_t collectedBefore = byteRuns::countNonNul(heldBytes, matched);
    // The held bytes are not needed as they lie any more: their NULs go, which leaves the held
    // line as a string and, at its front, what the matched bytes collect.
    const uint16_t collected = byteRuns::dropNuls(heldBytes, heldLength);
    const String rest = readRestOfLine(number, Text(heldBytes, collectedBefore), afterLf);
    return sameText(Text(heldBytes, collected), rest.text());
}

}  // namespace

void passEqualLines(int16_t first, int16_t second) {
    passedIntoLine = 0;
    const Text one = bufferedBytes(first);
    const Text two = bufferedBytes(second);
    if (one.length == 0 || two.length == 0) return;
    const uint8_t* const bytes = one.bytes();
    const uint16_t shared = byteRuns::commonLength(bytes, two.bytes(), one.length < two.length ? one.length : two.length);
    if (shared == 0) return;
    // Whole lines, then the next line's beginning when it holds no CR: the stretch after the last
    // CR, or all of it when there is none.
    const uint8_t* const lastCr = byteRuns::findLastCr(bytes, bytes + shared);
    uint16_t passed = lastCr ? lineEndAfter(bytes, lastCr, shared) : 0;
    uint16_t begun = 0;
    if (lastCr == nullptr) begun = shared;
    else if (passed != 0 && passed < shared) begun = static_cast<uint16_t>(shared - passed);
    else passed = wholeLinesLength(bytes, shared);
    const uint16_t length = static_cast<uint16_t>(passed + begun);
    if (length == 0) return;
    if (begun > 0) __builtin_memcpy(heldBytes, bytes + passed, begun);
    passedIntoLine = begun;
    passBufferedBytes(first, length);
    passBufferedBytes(second, length);
}

void holdLine(int16_t number) {
    const ServiceEntry entry{__builtin_return_address(0)};
    requireOpenChannel(number);
    heldLength = passedIntoLine;
    alreadyMatched = passedIntoLine;
    passedIntoLine = 0;
    tailLength = 0;
    endedByCr = false;
    heldAsString = false;
    heldString = String();
    Text window = firstWindow(number);
    if (window.length == 0) {
        if (heldLength == 0) raiseError(runError::inputPastEndOfFile);
        return;
    }
    for (;;) {
        const uint8_t* const start = window.bytes();
        const uint8_t* const end = start + window.length;
        const uint8_t* cr = start;
        for (;; ++cr) {
            cr = static_cast<const uint8_t*>(__builtin_memchr(cr, byteRuns::cr, static_cast<size_t>(end - cr)));
            if (cr == nullptr) break;
            // A CR ends the line unless an LF of the line comes directly before it.
            if (cr == start && heldLength == 0) break;  // the line's first byte
            const uint8_t before = cr > start ? cr[-1] : heldBytes[heldLength - 1];
            if (before != byteRuns::lf) break;
        }
        const uint16_t length = static_cast<uint16_t>((cr ? cr : end) - start);
        if (length > maxCollectedText - heldLength) {
            holdAsString(number);
            return;
        }
        if (cr) {
            endedByCr = true;
            tailBytes = start;
            tailLength = length;
            const Text after = passBufferedBytes(number, static_cast<uint16_t>(length + 1));
            if (after.length == 0) {
                // Looking for an LF after the CR refills the buffer that the tail lies in.
                __builtin_memcpy(heldBytes + heldLength, tailBytes, tailLength);
                heldLength = static_cast<uint16_t>(heldLength + tailLength);
                tailLength = 0;
            }
            passLineEnd(number, after);
            return;
        }
        __builtin_memcpy(heldBytes + heldLength, start, length);
        heldLength = static_cast<uint16_t>(heldLength + length);
        passBufferedBytes(number, length);
        // The buffer is used up, or stops at a Ctrl-Z: either may end the data, and the line.
        window = nextBufferedBytes(number);
        if (window.length == 0) return;
    }
}

bool sameAsHeldLine(int16_t number) {
    const ServiceEntry entry{__builtin_return_address(0)};
    requireOpenChannel(number);
    if (heldAsString) {
        if (alreadyMatched == 0) {
            const String line = readLine(number);
            return sameText(heldString.text(), line.text());
        }
        const String line = readRestOfLine(number, Text(heldString.text().chars, alreadyCollected), alreadyAfterLf);
        return sameText(heldString.text(), line.text());
    }
    Text window = firstWindow(number);
    if (window.length == 0 && alreadyMatched == 0) raiseError(runError::inputPastEndOfFile);
    uint16_t inHeld = alreadyMatched;
    uint16_t inTail = 0;
    if (!matchPart(number, window, heldBytes, heldLength, inHeld) ||
        !matchPart(number, window, tailBytes, tailLength, inTail)) {
        return compareRestOfLine(number, static_cast<uint16_t>(inHeld + inTail));
    }
    // Every held byte matched, in the same line state: the line is the same if it ends as the held one did.
    const uint16_t matched = static_cast<uint16_t>(heldLength + tailLength);
    if (window.length == 0) window = nextBufferedBytes(number);
    if (window.length == 0) return endedByCr ? compareRestOfLine(number, matched) : true;
    if (endedByCr && window[0] == byteRuns::cr) {
        passLineEnd(number, passBufferedBytes(number, 1));
        return true;
    }
    return compareRestOfLine(number, matched);
}
