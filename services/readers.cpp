// One collecting engine for both readers, gathering bytes through a 255-byte work area.
#include "services/readers.h"

#include "services/channels.h"
#include "services/runtime.h"
#include "services/serviceEntry.h"

namespace {

constexpr int16_t cr = 0x0D;
constexpr int16_t lf = 0x0A;
constexpr int16_t nul = 0x00;
constexpr int16_t space = 0x20;
constexpr int16_t tab = 0x09;
constexpr int16_t comma = 0x2C;
constexpr int16_t quote = 0x22;

// The string space is touched once per 255 bytes and once at the end of a read.
class Collector {
public:
    explicit Collector(String& result) : result(result) {}

    void store(int16_t byte) {
        if (++total > maxCollectedText) raiseError(runError::illegalFunctionCall);
        work[count++] = static_cast<uint8_t>(byte);
        if (count == sizeof(work)) flush();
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

void collect(int16_t number, int16_t byte, Rules rules, Collector& collector) {
    const bool line = rules == Rules::line;
    bool afterLf = false;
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

String readStringField(int16_t number) {
    const ServiceEntry entry{__builtin_return_address(0)};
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

String readLine(int16_t number) {
    const ServiceEntry entry{__builtin_return_address(0)};
    requireOpenChannel(number);
    const int16_t byte = nextByte(number);
    if (byte == endOfData) raiseError(runError::inputPastEndOfFile);

    String line;
    Collector collector(line);
    collect(number, byte, Rules::line, collector);
    collector.flush();
    return line;
}
