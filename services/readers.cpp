// The two readers, gathering bytes through a 255-byte work area: a line as the line scanner finds
// it in the channel's buffer, a field (the short entries of a configuration file) a byte at a time
// by its own rules.
#include "services/readers.h"

#include "services/byteRuns.h"
#include "services/channelBytes.h"
#include "services/frame.h"
#include "services/lineScanner.h"

namespace {

using lineScanner::cr;
using lineScanner::lf;
using lineScanner::nul;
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

    // Stores the bytes a line keeps of these: all but NULs.
    void storeKept(const uint8_t* bytes, size_t length) {
        const uint8_t* const end = bytes + length;
        while (bytes < end) {
            const void* found = __builtin_memchr(bytes, nul, static_cast<size_t>(end - bytes));
            const uint8_t* const runEnd = found ? static_cast<const uint8_t*>(found) : end;
            storeRun(bytes, static_cast<uint16_t>(runEnd - bytes));
            bytes = byteRuns::skipNuls(runEnd, end);
        }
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

// After a CR that ends a read: one LF directly after it is consumed; any other byte begins the next read.
void applyLineEndRule(int16_t number) {
    const int16_t byte = nextByte(number);
    if (byte != endOfData && !lineScanner::goesWithLineEnd(static_cast<uint8_t>(byte))) putBackByte(number);
}

// A field's loop, from its first byte: a line-ending CR or a comma finishes it; LFs, the CRs they
// keep in the line, and NULs are dropped.
void collectField(int16_t number, int16_t byte, Collector& collector) {
    bool afterLf = false;
    for (;; byte = nextByte(number)) {
        if (byte == endOfData || byte == comma) return;
        if (lineScanner::endsLine(static_cast<uint8_t>(byte), afterLf)) {
            applyLineEndRule(number);
            return;
        }
        afterLf = byte == lf;
        if (byte != lf && byte != cr && byte != nul) collector.store(byte);
    }
}

// A line from where the channel stands, window by window as the line scanner reads it: a disk
// file's buffer, or a device's single byte, in which a Ctrl-Z is a byte like any other.
void collectLine(int16_t number, Collector& collector, bool afterLf) {
    const bool device = isDeviceChannel(number);
    const lineScanner::Window kind = device ? lineScanner::Window::dataOnly : lineScanner::Window::mayHoldCtrlZ;
    uint8_t deviceByte = 0;
    for (;;) {
        Text window;
        if (device) {
            const int16_t byte = nextByte(number);
            if (byte == endOfData) return;
            deviceByte = static_cast<uint8_t>(byte);
            window = Text(&deviceByte, 1);
        } else {
            window = nextStoredBytes(number);  // a refill once the buffer is used up
            if (window.length == 0) return;
        }
        const lineScanner::LineScan line = lineScanner::scanLine(window.bytes(), window.length, afterLf, kind);
        collector.storeKept(window.bytes(), line.length);
        if (line.stop == lineScanner::LineStop::windowEnd) {
            if (!device) passBufferedBytes(number, window.length);
            afterLf = line.afterLf;
            continue;
        }
        if (device) applyLineEndRule(number);  // the CR is consumed already
        else if (line.stop == lineScanner::LineStop::dataEnd) passBufferedBytes(number, static_cast<uint16_t>(line.length));
        else {
            passBufferedBytes(number, static_cast<uint16_t>(line.length + 1));
            applyLineEndRule(number);
        }
        return;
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
    else collectField(number, byte, collector);
    collector.flush();
    cutFieldValue(collected);
    return collected;
}

String readerRoutines::readLine(int16_t number) {
    requireOpenChannel(number);
    if (nextByte(number) == endOfData) raiseError(runError::inputPastEndOfFile);
    putBackByte(number);  // the line's first byte, which the scan takes with the rest

    String line;
    Collector collector(line);
    collectLine(number, collector, false);
    collector.flush();
    return line;
}

String readerRoutines::readRestOfLine(int16_t number, Text collected, bool afterLf) {
    requireOpenChannel(number);
    requireOutsideStringSpace(collected.bytes(), collected.length);  // the line's block may move it
    String line;
    Collector collector(line);
    collector.storeRun(collected.bytes(), collected.length);
    collectLine(number, collector, afterLf);
    collector.flush();
    return line;
}
