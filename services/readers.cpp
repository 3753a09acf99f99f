// One collecting engine for both readers, gathering bytes through a 255-byte work area: runs of
// ordinary bytes are taken from the channel buffer at once, the rare bytes one at a time.
#include "services/readers.h"

#include "services/byteRuns.h"
#include "services/channelBytes.h"
#include "services/frame.h"

namespace {

constexpr int16_t cr = 0x0D;
constexpr int16_t lf = 0x0A;
constexpr int16_t nul = 0x00;
constexpr int16_t space = 0x20;
constexpr int16_t tab = 0x09;
constexpr int16_t comma = 0x2C;
constexpr int16_t quote = 0x22;

// The string space is touched once per 255 bytes and once at the end of a read. A run of bytes
// that completes 255-byte blocks goes to the string space straight from where it lies; no channel
// read comes between the parts of one run, so running out of string space is met after the same
// reads as byte by byte.
class Collector {
public:
    explicit Collector(String& result) : result(result) {}

    void store(int16_t byte) {
        if (++total > maxCollectedText) raiseError(runError::illegalFunctionCall);
        work[count++] = static_cast<uint8_t>(byte);
        if (count == sizeof(work)) flush();
    }

    // Stores `length` bytes in order, as `length` calls of store would.
    void storeRun(const uint8_t* bytes, uint16_t length) {
        if (length == 0) return;
        const uint16_t room = static_cast<uint16_t>(maxCollectedText - total);
        const bool overflows = length > room;
        if (overflows) length = room;
        total = static_cast<uint16_t>(total + length);
        if (count + length < sizeof(work)) {
            __builtin_memcpy(work + count, bytes, length);
            count = static_cast<uint8_t>(count + length);
        } else {
            const uint16_t toFill = static_cast<uint16_t>(sizeof(work) - count);
            const uint16_t wholeBlocks = static_cast<uint16_t>((length - toFill) / sizeof(work) * sizeof(work));
            appendToString(result, work, count);
            appendToString(result, bytes, static_cast<uint16_t>(toFill + wholeBlocks));
            count = static_cast<uint8_t>(length - toFill - wholeBlocks);
            __builtin_memcpy(work, bytes + toFill + wholeBlocks, count);
        }
        if (overflows) raiseError(runError::illegalFunctionCall);
    }

    void flush() {
        appendToString(result, work, count);
        count = 0;
    }

private:
    String& result;
    uint8_t work[255];
    uint8_t count = 0;
    uint16_t total = 0;
};

enum class Rules : uint8_t { field, line };

// After a CR that ends a read: one LF directly after it is consumed; any other byte begins the next read.
void applyLineEndRule(int16_t number) {
    const int16_t byte = nextByte(number);
    if (byte != lf && byte != endOfData) putBackByte(number);
}

// The ordinary bytes and NULs from the buffer's next byte on, up to the next byte that the loop's
// table decides on (CR, LF, Ctrl-Z, and a comma for a field): the ordinary ones are stored, the NULs
// dropped. Gives whether it consumed anything, which leaves the loop in its normal state.
bool takeRun(int16_t number, Rules rules, Collector& collector) {
    const Text buffered = bufferedBytes(number);
    if (buffered.length == 0) return false;
    const uint8_t* const start = buffered.bytes();
    const uint8_t* const end = start + buffered.length;
    const uint8_t* from = start;
    for (;;) {
        const uint8_t* stop = byteRuns::findLineByte(from, end);
        if (rules == Rules::field) {
            for (const uint8_t* at = from; at < stop; ++at) {
                if (*at == comma) {
                    stop = at;
                    break;
                }
            }
        }
        if (stop != from) collector.storeRun(from, static_cast<uint16_t>(stop - from));
        if (stop == end || *stop != nul) {
            from = stop;
            break;
        }
        from = byteRuns::skipNuls(stop, end);
    }
    passBufferedBytes(number, static_cast<uint16_t>(from - start));
    return from != start;
}

void collect(int16_t number, int16_t byte, Rules rules, Collector& collector, bool afterLf = false) {
    const bool line = rules == Rules::line;
    for (;; byte = nextByte(number)) {
        if (byte == endOfData) return;
        if (byte == cr) {
            if (!afterLf) {
                applyLineEndRule(number);
                return;
            }
            if (line) collector.store(byte);
            afterLf = false;
        } else if (byte == lf) {
            if (line) collector.store(byte);
            afterLf = true;
        } else if (byte == nul) {
            afterLf = false;
        } else if (byte == comma && !line) {
            return;
        } else {
            collector.store(byte);
            afterLf = false;
        }
        if (takeRun(number, rules, collector)) afterLf = false;
    }
}

void collectQuoted(int16_t number, Collector& collector) {
    collector.store(quote);
    int16_t byte;
    for (;;) {
        byte = nextByte(number);
        if (byte == endOfData) return;
        if (byte == quote) break;
        if (byte != nul) collector.store(byte);
    }
    do byte = nextByte(number);
    while (byte == space);
    if (byte == cr) applyLineEndRule(number);
    else if (byte != endOfData && byte != comma) putBackByte(number);
}

// The value of a field: after leading blanks, either the text between quotes or the rest without
// its closing spaces.
void cutFieldValue(String& collected) {
    const Text text = collected.text();
    uint16_t start = 0;
    while (start < text.length && (text[start] == space || text[start] == tab || text[start] == lf)) ++start;
    if (start < text.length && text[start] == quote) {
        uint16_t end = ++start;
        while (end < text.length && text[end] != quote) ++end;
        keepPart(collected, start, static_cast<uint16_t>(end - start));
        return;
    }
    uint16_t end = text.length;
    while (end > start && text[end - 1] == space) --end;
    keepPart(collected, start, static_cast<uint16_t>(end - start));
}

}  // namespace

String readerRoutines::readStringField(int16_t number) {
    requireOpenChannel(number);
    int16_t byte;
    do byte = nextByte(number);
    while (byte == space);
    if (byte == endOfData) raiseError(runError::inputPastEndOfFile);

    String collected;
    Collector collector(collected);
    if (byte == quote) collectQuoted(number, collector);
    else collect(number, byte, Rules::field, collector);
    collector.flush();
    cutFieldValue(collected);
    return collected;
}

String readerRoutines::readLine(int16_t number) {
    requireOpenChannel(number);
    const int16_t byte = nextByte(number);
    if (byte == endOfData) raiseError(runError::inputPastEndOfFile);

    String line;
    Collector collector(line);
    collect(number, byte, Rules::line, collector);
    collector.flush();
    return line;
}

String readerRoutines::readRestOfLine(int16_t number, Text collected, bool afterLf) {
    requireOpenChannel(number);
    String line;
    Collector collector(line);
    collector.storeRun(collected.bytes(), collected.length);
    collect(number, nextByte(number), Rules::line, collector, afterLf);
    collector.flush();
    return line;
}
