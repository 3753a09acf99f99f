// The held line: channel 1's bytes kept until its line ends, then channel 2's compared with them
// as memory; the line scanner says where each line ends.
#include "services/sameLines.h"

#include "platform/machine.h"
#include "services/byteRuns.h"
#include "services/channelBytes.h"
#include "services/frame.h"
#include "services/lineScanner.h"
#include "services/linesAhead.h"
#include "services/readers.h"
#include "services/sameBytes.h"

namespace {

using lineScanner::LineScan;
using lineScanner::LineStop;

// Where the machine holds the copies ahead, the lines passed alike and matched as bytes are the
// same bytes on both, and the account of the pair (services/sameBytes) keeps how far both went in
// step, so that the byte comparison after the lines reads only what they did not compare. HALVO.COM,
// whose small line-holding area keeps many lines as strings anyway, keeps no such account: every
// byte of code it spares is one more of the string space.
#ifdef HALVO_ONE_SEGMENT
constexpr bool keepsSameBytes = false;
#else
constexpr bool keepsSameBytes = true;
#endif

// Both channels are passed at most this far at once: what they pass is kept in the line-holding
// area in front of the line that goes on from there, and no line passed whole can be too long.
constexpr uint16_t passedAtOnce = 512;
static_assert(passedAtOnce < minimumLineHolding);

// The line that holdLine read, as sameAsHeldLine matches it.
struct HeldLine {
    // The machine's line-holding area, taken once in a run: it keeps the area for the whole of it.
    uint8_t* area = nullptr;
    uint16_t capacity = 0;
    int16_t holder = 0;   // the channel the line was read from
    int16_t matcher = 0;  // the channel that matched it, until the holder's next line; 0 for none
    // The line's bytes as they lie, NULs and all: its first `length` in the area, and its last
    // `tailLength` where they lie in the holder's buffer, which no read refills before the other
    // channel's line has been matched.
    uint16_t length = 0;
    const uint8_t* tail = nullptr;
    uint16_t tailLength = 0;
    bool endedByCr = false;  // otherwise by the end of the data
    // Or the line as a string: one too long for the area, or read from a device.
    bool asString = false;
    String string;
    // What the holder and the last matcher passed alike before this line was read on: the area's
    // first `passed` bytes, whole lines and the line's beginning, which ends on a byte that is
    // neither CR nor LF. For a line held as a string, what that beginning collects and whether
    // its last byte is an LF.
    uint16_t passed = 0;
    uint16_t passedCollected = 0;
    bool passedAfterLf = false;
    // Where the holder, and the channel it passed alike (0 for none), stood when the line began;
    // whether the match compared every byte as it lies, NULs, CR and LF included.
    uint32_t holderStart = 0;
    int16_t passedWith = 0;
    uint32_t passedWithStart = 0;
    bool matchedAsBytes = false;
};

HeldLine held;

void takeHoldingArea() {
    if (held.area != nullptr) return;
    held.area = machine().lineHoldingArea(maxCollectedText, held.capacity);
    if (held.capacity > maxCollectedText) held.capacity = maxCollectedText;
}

void appendToArea(const uint8_t* bytes, uint16_t count) {
    __builtin_memcpy(held.area + held.length, bytes, count);
    held.length = static_cast<uint16_t>(held.length + count);
}

// The tail joins the bytes in the area, before its buffer may be refilled or its bytes compared as a string.
void keepTail() {
    if (held.tailLength == 0) return;
    appendToArea(held.tail, held.tailLength);
    held.tailLength = 0;
}

bool endsWithLf(const uint8_t* bytes, uint16_t length) { return length > 0 && bytes[length - 1] == lineScanner::lf; }

// Where the held line begins in the area: after the whole lines passed in front of it.
uint16_t lineStart() { return static_cast<uint16_t>(lineScanner::wholeLines(held.area, held.passed)); }

// Consumes the first `count` bytes of the window, the last of them a line-ending CR, and applies
// the line-end rule: an LF after the CR is consumed too, looked at in the window or after a refill.
void passLineEnd(int16_t number, Text window, uint16_t count) {
    if (count < window.length) {
        passBufferedBytes(number, static_cast<uint16_t>(lineScanner::goesWithLineEnd(window[count]) ? count + 1 : count));
        return;
    }
    passBufferedBytes(number, count);
    const Text after = nextStoredBytes(number);
    if (after.length > 0 && lineScanner::goesWithLineEnd(after[0])) passBufferedBytes(number, 1);
}

// The line's bytes so far, NULs dropped, and the rest of it read as a string.
void holdAsString(int16_t number, bool afterLf) {
    const uint16_t start = lineStart();
    uint8_t* const line = held.area + start;
    const uint16_t passedOfLine = static_cast<uint16_t>(held.passed - start);
    held.passedCollected = lineScanner::keptLength(line, passedOfLine);
    held.passedAfterLf = endsWithLf(line, passedOfLine);
    const uint16_t collected = lineScanner::keepInPlace(line, static_cast<uint16_t>(held.length - start));
    held.string = readRestOfLine(number, Text(line, collected), afterLf);
    held.asString = true;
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
    keepTail();
    const uint16_t start = lineStart();
    uint8_t* const line = held.area + start;
    const uint16_t before = static_cast<uint16_t>(matched - start);
    const bool afterLf = endsWithLf(line, before);
    const uint16_t collectedBefore = lineScanner::keptLength(line, before);
    // The held bytes are not needed as they lie any more: their NULs go, which leaves the held
    // line as a string and, at its front, what the matched bytes collect.
    const uint16_t collected = lineScanner::keepInPlace(line, static_cast<uint16_t>(held.length - start));
    const String rest = matched == 0 ? readLine(number) : readRestOfLine(number, Text(line, collectedBefore), afterLf);
    return sameText(Text(line, collected), rest.text());
}

// A match made byte for byte on the bytes as they lie, line end included.
bool sameAsBytes() {
    held.matchedAsBytes = true;
    return true;
}

bool matchHeldLine(int16_t number) {
    if (held.asString) {
        // The read may compact the string space: the held string's bytes are looked up after it.
        if (held.passed == 0) {
            const String line = readLine(number);
            return sameText(held.string.text(), line.text());
        }
        // What the passed bytes collected is copied out of the string space into the area, which
        // holds nothing of the line any more; it is never longer than what was passed.
        __builtin_memcpy(held.area, held.string.text().bytes(), held.passedCollected);
        const String rest = readRestOfLine(number, Text(held.area, held.passedCollected), held.passedAfterLf);
        return sameText(held.string.text(), rest.text());
    }
    // A device has no buffer to match in, and nothing was passed on it.
    if (isDeviceChannel(number)) return compareRestOfLine(number, 0);
    Text window = nextStoredBytes(number);  // raises 52 unless the channel is open
    if (window.length == 0 && held.passed == 0) raiseError(runError::inputPastEndOfFile);
    uint16_t inArea = held.passed;
    if (inArea < held.length && !matchPart(number, window, held.area, held.length, inArea)) {
        return compareRestOfLine(number, inArea);
    }
    // Mostly the tail and the CR that ended it lie in the window whole: one comparison, one pass.
    if (held.endedByCr && held.tailLength < window.length && window[held.tailLength] == lineScanner::cr &&
        (held.tailLength == 0 || __builtin_memcmp(window.bytes(), held.tail, held.tailLength) == 0)) {
        passLineEnd(number, window, static_cast<uint16_t>(held.tailLength + 1));
        return sameAsBytes();
    }
    uint16_t inTail = 0;
    if (!matchPart(number, window, held.tail, held.tailLength, inTail)) {
        return compareRestOfLine(number, static_cast<uint16_t>(held.length + inTail));
    }
    // Every held byte matched, in the same line state: the line is the same if it ends as the held one did.
    const uint16_t matched = static_cast<uint16_t>(held.length + held.tailLength);
    if (window.length == 0) window = nextStoredBytes(number);
    if (window.length == 0) return sameAsBytes();  // the same bytes, ended by the data: the same line
    if (held.endedByCr && window[0] == lineScanner::cr) {
        passLineEnd(number, window, 1);
        return sameAsBytes();
    }
    return compareRestOfLine(number, matched);
}

// Both channels stand at the start of a line, after a line that was the same on both: they are
// passed over what their buffers hold alike, ending on a byte inside a line (neither CR nor LF, so
// that where a line ends is never in doubt), which the line read then goes on from; or, where they
// hold nothing but line ends, over whole lines with a byte of the next left. It asks DOS for
// nothing and raises nothing: the end-of-file test came before, and what it found stays ahead.
void passEqualLines(int16_t first, int16_t second) {
    const Text one = bufferedBytes(first);  // up to a Ctrl-Z; none on a device
    const Text two = storedBytes(second);
    uint16_t length = one.length < two.length ? one.length : two.length;
    if (length > passedAtOnce) length = passedAtOnce;
    if (length == 0) return;
    const uint8_t* const bytes = one.bytes();
    const uint16_t same = byteRuns::commonLength(bytes, two.bytes(), length);
    uint16_t shared = same;
    while (shared > 0 && (bytes[shared - 1] == lineScanner::cr || bytes[shared - 1] == lineScanner::lf)) --shared;
    if (shared == 0) {
        // Nothing but line ends: the whole lines among them, which need not be kept.
        const uint16_t whole = static_cast<uint16_t>(lineScanner::wholeLines(bytes, same));
        passBufferedBytes(first, whole);
        passBufferedBytes(second, whole);
        return;
    }
    __builtin_memcpy(held.area, bytes, shared);
    held.passed = shared;
    passBufferedBytes(first, shared);
    passBufferedBytes(second, shared);
}

}  // namespace

// The held string is left empty by the new process's string space, as every string is.
void startSameLines() {
    held.area = nullptr;
    held.asString = false;
    held.matcher = 0;
}

void sameLineRoutines::holdLine(int16_t number) {
    takeHoldingArea();
    held.passed = 0;
    if (keepsSameBytes) {
        held.holderStart = channelPosition(number);  // raises 52 unless the channel is open
        held.passedWith = held.matcher;
        if (held.matcher != 0) held.passedWithStart = channelPosition(held.matcher);
    }
    if (held.matcher != 0) passEqualLines(number, held.matcher);
    held.matcher = 0;
    held.holder = number;
    held.length = held.passed;
    held.tailLength = 0;
    held.endedByCr = false;
    if (held.asString) held.string = String();
    held.asString = false;
    if (isDeviceChannel(number)) {
        held.string = readLine(number);
        held.asString = true;
        return;
    }
    // Windows up to the buffer's first Ctrl-Z, which the channel finds once per buffer.
    Text window = nextBufferedBytes(number);  // raises 52 unless the channel is open
    if (window.length == 0) {
        if (held.length == 0) raiseError(runError::inputPastEndOfFile);
        return;
    }
    bool afterLf = endsWithLf(held.area, held.length);
    for (;;) {
        const LineScan line = lineScanner::scanLine(window.bytes(), window.length, afterLf, lineScanner::Window::dataOnly);
        if (line.length > static_cast<uint16_t>(held.capacity - held.length)) {
            holdAsString(number, afterLf);
            return;
        }
        if (line.stop == LineStop::lineEnd) {
            held.tail = window.bytes();
            held.tailLength = static_cast<uint16_t>(line.length);
            held.endedByCr = true;
            // Looking for an LF after the CR may refill the buffer that the tail lies in.
            if (line.length + 1u == window.length) keepTail();
            passLineEnd(number, window, static_cast<uint16_t>(line.length + 1));
            return;
        }
        appendToArea(window.bytes(), window.length);
        passBufferedBytes(number, window.length);
        afterLf = line.afterLf;
        // The buffer is used up, or stops at a Ctrl-Z: either may end the data, and the line.
        window = nextBufferedBytes(number);
        if (window.length == 0) return;
    }
}

namespace {

// Both channels went on in step when they stood where the account of the pair stands and stand
// together now: the account goes on to there, the bytes between compared or not.
void recordInStep(int16_t holder, int16_t matcher, bool inStep, bool compared) {
    const uint32_t at = channelPosition(holder);
    if (inStep && at == channelPosition(matcher)) passedInStep(holder, matcher, at, compared);
}

}  // namespace

bool sameLineRoutines::sameAsHeldLine(int16_t number) {
    if (!keepsSameBytes) {
        if (!matchHeldLine(number)) return false;
        held.matcher = number;
        return true;  // nothing is held ahead either
    }
    const int16_t holder = held.holder;
    const uint32_t matcherStart =
        held.passedWith == number ? held.passedWithStart : held.passedWith == 0 ? channelPosition(number) : 0xFFFFFFFF;
    held.matchedAsBytes = false;
    if (!matchHeldLine(number)) return false;
    held.matcher = number;
    const uint32_t inStepTo = sameBytesTo(holder, number);
    recordInStep(holder, number, held.holderStart == inStepTo && matcherStart == inStepTo, held.matchedAsBytes);
    // The lines passed alike ahead are compared as memory, byte for byte.
    const bool inStep = sameBytesTo(holder, number) == channelPosition(number);
    while (passEqualLinesAhead(holder, number)) {
    }
    recordInStep(holder, number, inStep, true);
    return true;
}
