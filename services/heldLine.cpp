// The held line: channel bytes copied as they come until the line ends, then matched as memory.
#include "services/heldLine.h"

#include "services/byteRuns.h"
#include "services/channels.h"
#include "services/readers.h"
#include "services/runtime.h"
#include "services/serviceEntry.h"

namespace {

// As many bytes as a line may collect: a line whose bytes, NULs included, outnumber them is held
// as a string instead, which also keeps the limit of 5 "Illegal function call" where it is.
uint8_t heldBytes[maxCollectedText];
uint16_t heldLength = 0;
bool endedByCr = false;  // otherwise by the end of the data
bool heldAsString = false;
String heldString;

Text firstWindow(int16_t number) {
    const Text window = bufferedBytes(number);
    return window.length > 0 ? window : nextBufferedBytes(number);
}

// The line-end rule on the bytes after a line-ending CR: an LF there is consumed.
void passLineEnd(int16_t number, Text after) {
    if (after.length == 0) after = nextBufferedBytes(number);
    if (after.length > 0 && after[0] == byteRuns::lf) passBufferedBytes(number, 1);
}

bool endsWithLf(uint16_t length) { return length > 0 && heldBytes[length - 1] == byteRuns::lf; }

// The line's bytes so far, NULs dropped, and the rest of it read as a string.
void holdAsString(int16_t number) {
    const bool afterLf = endsWithLf(heldLength);
    const uint16_t collected = byteRuns::dropNuls(heldBytes, heldLength);
    heldString = readRestOfLine(number, Text(heldBytes, collected), afterLf);
    heldAsString = true;
}

// Channel `number` stands `matched` bytes into its line, all of them the held bytes: the rest of
// its line is read as a string and the two lines compared as strings.
bool compareRestOfLine(int16_t number, uint16_t matched) {
    const bool afterLf = endsWithLf(matched);
    const uint16_t collectedBefore = byteRuns::countNonNul(heldBytes, matched);
    // The held bytes are not needed as they lie any more: their NULs go, which leaves the held
    // line as a string and, at its front, what the matched bytes collect.
    const uint16_t collected = byteRuns::dropNuls(heldBytes, heldLength);
    const String rest = readRestOfLine(number, Text(heldBytes, collectedBefore), afterLf);
    return sameText(Text(heldBytes, collected), rest.text());
}

}  // namespace

void holdLine(int16_t number) {
    const ServiceEntry entry{__builtin_return_address(0)};
    requireOpenChannel(number);
    heldLength = 0;
    endedByCr = false;
    heldAsString = false;
    heldString = String();
    Text window = firstWindow(number);
    if (window.length == 0) raiseError(runError::inputPastEndOfFile);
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
        const uint8_t* const lineEnd = cr ? cr : end;
        const uint16_t length = static_cast<uint16_t>(lineEnd - start);
        if (length > maxCollectedText - heldLength) {
            holdAsString(number);
            return;
        }
        __builtin_memcpy(heldBytes + heldLength, start, length);
        heldLength = static_cast<uint16_t>(heldLength + length);
        if (cr) {
            endedByCr = true;
            passLineEnd(number, passBufferedBytes(number, static_cast<uint16_t>(length + 1)));
            return;
        }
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
        const String line = readLine(number);
        return sameText(heldString.text(), line.text());
    }
    Text window = firstWindow(number);
    if (window.length == 0) raiseError(runError::inputPastEndOfFile);
    uint16_t matched = 0;
    while (matched < heldLength) {
        if (window.length == 0) {
            window = nextBufferedBytes(number);
            if (window.length == 0) return compareRestOfLine(number, matched);
        }
        const uint16_t wanted = static_cast<uint16_t>(heldLength - matched);
        const uint16_t length = window.length < wanted ? window.length : wanted;
        const uint16_t same = byteRuns::commonLength(window.bytes(), heldBytes + matched, length);
        window = passBufferedBytes(number, same);
        matched = static_cast<uint16_t>(matched + same);
        if (same < length) return compareRestOfLine(number, matched);
    }
    // Every held byte matched, in the same line state: the line is the same if it ends as the held one did.
    if (window.length == 0) window = nextBufferedBytes(number);
    if (window.length == 0) return endedByCr ? compareRestOfLine(number, matched) : true;
    if (endedByCr && window[0] == byteRuns::cr) {
        passLineEnd(number, passBufferedBytes(number, 1));
        return true;
    }
    return compareRestOfLine(number, matched);
}
