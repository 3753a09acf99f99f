// Equal lines passed in the buffers, and the held line: channel 1's bytes kept until its line ends,
// then channel 2's compared with them as memory.
#include "services/sameLines.h"

#include "platform/machine.h"
#include "services/byteRuns.h"
#include "services/channelBytes.h"
#include "services/readers.h"
#include "services/frame.h"

namespace {

// A line is held as its bytes while they, with the whole lines that passEqualLines passed before
// it, fit in the machine's line-holding area (on the host, as many as a line may collect); a longer
// one is held as a string, which leaves the limit of 5 "Illegal function call" to the line reader.
// passEqualLines passes at most a buffer, less than any area holds.
constexpr uint16_t passedAtOnce = 512;
static_assert(passedAtOnce < minimumLineHolding);
uint8_t* heldBytes = nullptr;
uint16_t heldCapacity = 0;

// Taken once in a run: the machine keeps the area for the whole of it.
void takeHoldingArea() {
    if (heldBytes != nullptr) return;
    heldBytes = machine().lineHoldingArea(maxCollectedText, heldCapacity);
    if (heldCapacity > maxCollectedText) heldCapacity = maxCollectedText;
}

uint16_t heldLength = 0;
// The held line's last bytes, left where they lie in the holding channel's buffer, which no read
// refills before the other channel's line has been matched.
const uint8_t* tailBytes = nullptr;
uint16_t tailLength = 0;
bool endedByCr = false;  // otherwise by the end of the data
bool heldAsString = false;
// A device gives a byte at a time and has no buffer to pass or hold from: its lines, and those of
// the other channel, are read and compared as strings.
bool linesAsStrings = false;
String heldString;
// What passEqualLines passed on both channels and holds already: whole lines and the beginning of
// the next; and for the held line, how many held bytes the matching channel has passed so, and
// what the line's part among them collects.
uint16_t passedIntoLine = 0;
uint16_t alreadyMatched = 0;
uint16_t alreadyCollected = 0;
bool alreadyAfterLf = false;

// Where the last line among the held bytes begins: they begin a line, and hold the line ends of
// the lines that passEqualLines passed whole in front of it.
uint16_t lastLineStart() {
    const uint8_t* const bytes = heldBytes;
    uint16_t lineStart = 0;
    uint16_t from = 0;
    while (from < alreadyMatched) {
        const void* found = __builtin_memchr(bytes + from, byteRuns::cr, alreadyMatched - from);
        if (found == nullptr) break;
        const uint16_t at = static_cast<uint16_t>(static_cast<const uint8_t*>(found) - bytes);
        from = static_cast<uint16_t>(at + 1);
        if (at != lineStart && bytes[at - 1] == byteRuns::lf) continue;  // an LF of its line before it
        if (bytes[from] == byteRuns::lf) ++from;  // never the last passed byte, nor is the CR
        lineStart = from;
    }
    return lineStart;
}

// The length of the whole lines at the start of `bytes` (a line start) that end before the last of
// the `length` bytes, read by the line rules byte by byte; for stretches of nothing but CRs and LFs.
uint16_t wholeLinesLength(const uint8_t* bytes, uint16_t length) {
    uint16_t passed = 0;
    bool afterLf = false;
    for (uint16_t at = 0; at < length;) {
        if (bytes[at] == byteRuns::cr && !afterLf) {
            uint16_t next = static_cast<uint16_t>(at + 1);
            if (next < length && bytes[next] == byteRuns::lf) ++next;
            if (next >= length) break;  // the LF after it, or the next line's first byte, unseen
            passed = next;
            at = next;
            continue;
        }
        afterLf = bytes[at] == byteRuns::lf;
        ++at;
    }
    return passed;
}

bool endsWithLf(const uint8_t* bytes, uint16_t length) { return length > 0 && bytes[length - 1] == byteRuns::lf; }

// Consumes the first `count` bytes of the window, the last of them a line-ending CR, and applies
// the line-end rule: an LF after the CR is consumed too, looked at in the window or after a refill.
void passLineEnd(int16_t number, Text window, uint16_t count) {
    if (count < window.length) {
        passBufferedBytes(number, static_cast<uint16_t>(window[count] == byteRuns::lf ? count + 1 : count));
        return;
    }
    passBufferedBytes(number, count);
    const Text after = nextStoredBytes(number);
    if (after.length > 0 && after[0] == byteRuns::lf) passBufferedBytes(number, 1);
}

// The line's bytes so far, NULs dropped, and the rest of it read as a string.
void holdAsString(int16_t number) {
    const uint16_t lineStart = lastLineStart();
    uint8_t* const line = heldBytes + lineStart;
    const uint16_t lineLength = static_cast<uint16_t>(heldLength - lineStart);
    const bool afterLf = endsWithLf(line, lineLength);
    alreadyCollected = byteRuns::countNonNul(line, static_cast<uint16_t>(alreadyMatched - lineStart));
    alreadyAfterLf = endsWithLf(line, static_cast<uint16_t>(alreadyMatched - lineStart));
    const uint16_t collected = byteRuns::dropNuls(line, lineLength);
    heldString = readRestOfLine(number, Text(line, collected), afterLf);
    heldAsString = true;
}

// Passes the channel over the bytes that match `part` from `done` on; false at a difference or at
// the end of the data.
bool matchPart(int16_t number, Text& window, const uint8_t* part, uint16_t length, uint16_t& done) {
    while (done < length) {
        if (window.length == 0) {
            window = nextStoredBytes(number);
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

// Channel `number` stands `matched` held bytes on, all of them alike: the rest of its line is read
// as a string and compared with the held line as a string.
bool compareRestOfLine(int16_t number, uint16_t matched) {
    if (tailLength > 0) {
        __builtin_memcpy(heldBytes + heldLength, tailBytes, tailLength);
        heldLength = static_cast<uint16_t>(heldLength + tailLength);
        tailLength = 0;
    }
    const uint16_t lineStart = lastLineStart();
    uint8_t* const line = heldBytes + lineStart;
    const uint16_t before = static_cast<uint16_t>(matched - lineStart);
    const bool afterLf = endsWithLf(line, before);
    const uint16_t collectedBefore = byteRuns::countNonNul(line, before);
    // The held bytes are not needed as they lie any more: their NULs go, which leaves the held
    // line as a string and, at its front, what the matched bytes collect.
    const uint16_t collected = byteRuns::dropNuls(line, static_cast<uint16_t>(heldLength - lineStart));
    const String rest = readRestOfLine(number, Text(line, collectedBefore), afterLf);
    return sameText(Text(line, collected), rest.text());
}

}  // namespace

void startSameLines() { heldBytes = nullptr; }

void passEqualLines(int16_t first, int16_t second) {
    takeHoldingArea();
    passedIntoLine = 0;
    linesAsStrings = isDeviceChannel(first) || isDeviceChannel(second);
    if (linesAsStrings) return;
    const Text one = bufferedBytes(first);
    const Text two = storedBytes(second);  // the same as channel 1's bytes, so no Ctrl-Z among them
    uint16_t length = one.length < two.length ? one.length : two.length;
    if (length > passedAtOnce) length = passedAtOnce;
    if (length == 0) return;
    const uint8_t* const bytes = one.bytes();
    const uint16_t same = byteRuns::commonLength(bytes, two.bytes(), length);
    // The pass ends on a byte that is neither CR nor LF: so inside a line, which does not end there,
    // and not after an LF, which could make a CR that follows belong to the line.
    uint16_t shared = same;
    while (shared > 0 && (bytes[shared - 1] == byteRuns::cr || bytes[shared - 1] == byteRuns::lf)) --shared;
    if (shared == 0) {
        // Nothing but line ends: the whole lines among them, with a byte of the next one left.
        const uint16_t passed = wholeLinesLength(bytes, same);
        if (passed == 0) return;
        passBufferedBytes(first, passed);
        passBufferedBytes(second, passed);
        return;
    }
    __builtin_memcpy(heldBytes, bytes, shared);
    passedIntoLine = shared;
    passBufferedBytes(first, shared);
    passBufferedBytes(second, shared);
}

void sameLineRoutines::holdLine(int16_t number) {
    takeHoldingArea();
    heldLength = passedIntoLine;
    alreadyMatched = passedIntoLine;
    passedIntoLine = 0;
    tailLength = 0;
    endedByCr = false;
    if (heldAsString) heldString = String();
    heldAsString = false;
    if (linesAsStrings || isDeviceChannel(number)) {
        heldString = readLine(number);
        heldAsString = true;
        return;
    }
    Text window = nextBufferedBytes(number);  // raises 52 unless the channel is open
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
        if (length > heldCapacity - heldLength) {
            holdAsString(number);
            return;
        }
        if (cr) {
            endedByCr = true;
            tailBytes = start;
            tailLength = length;
            if (length + 1u == window.length) {
                // Looking for an LF after the CR may refill the buffer that the tail lies in.
                __builtin_memcpy(heldBytes + heldLength, tailBytes, tailLength);
                heldLength = static_cast<uint16_t>(heldLength + tailLength);
                tailLength = 0;
            }
            passLineEnd(number, window, static_cast<uint16_t>(length + 1));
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

bool sameLineRoutines::sameAsHeldLine(int16_t number) {
    if (heldAsString) {
        if (alreadyMatched == 0) {
            const String line = readLine(number);
            return sameText(heldString.text(), line.text());
        }
        const String line = readRestOfLine(number, Text(heldString.text().chars, alreadyCollected), alreadyAfterLf);
        return sameText(heldString.text(), line.text());
    }
    Text window = nextStoredBytes(number);  // raises 52 unless the channel is open
    if (window.length == 0 && alreadyMatched == 0) raiseError(runError::inputPastEndOfFile);
    uint16_t inHeld = alreadyMatched;
    uint16_t inTail = 0;
    if (inHeld < heldLength && !matchPart(number, window, heldBytes, heldLength, inHeld)) {
        return compareRestOfLine(number, inHeld);
    }
    // Mostly the tail and the CR that ended it lie in the window whole: one comparison, one pass.
    if (endedByCr && tailLength < window.length && window[tailLength] == byteRuns::cr &&
        (tailLength == 0 || __builtin_memcmp(window.bytes(), tailBytes, tailLength) == 0)) {
        passLineEnd(number, window, static_cast<uint16_t>(tailLength + 1));
        return true;
    }
    if (!matchPart(number, window, tailBytes, tailLength, inTail)) {
        return compareRestOfLine(number, static_cast<uint16_t>(inHeld + inTail));
    }
    // Every held byte matched, in the same line state: the line is the same if it ends as the held one did.
    const uint16_t matched = static_cast<uint16_t>(heldLength + tailLength);
    if (window.length == 0) window = nextStoredBytes(number);
    if (window.length == 0) return endedByCr ? compareRestOfLine(number, matched) : true;
    if (endedByCr && window[0] == byteRuns::cr) {
        passLineEnd(number, window, 1);
        return true;
    }
    return compareRestOfLine(number, matched);
}
