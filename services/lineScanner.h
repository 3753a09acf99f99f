// The rules of a line, in one place: a CR ends the line unless an LF of the line comes just before
// it, one LF after that CR is consumed with it, NULs are kept out, and a Ctrl-Z ends the data of a
// disk file. The readers and the comparison both find their lines here, over windows of any length.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace lineScanner {

constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t nul = 0x00;
constexpr uint8_t ctrlZ = 0x1A;

// What stops a scan.
enum class LineStop : uint8_t {
    windowEnd,  // the window ran out inside the line: it goes on in the next window, or ends with the data
    lineEnd,    // the byte at `length` is a CR that ends the line; one LF right after it goes with it
    dataEnd,    // the byte at `length` is a Ctrl-Z: the data, and the line with it, end there
};

struct LineScan {
    size_t length;  // the line's bytes at the front of the window, NULs included, before what stops it
    LineStop stop;
    bool afterLf;   // the last of those bytes is an LF (for none, the state passed in): a CR next belongs to the line
};

// A disk file's data ends at its first Ctrl-Z, which the scan looks for, unless the window is
// known to hold data only: a disk file's bytes cut at that Ctrl-Z already, or a device's bytes,
// among which a Ctrl-Z is a byte like any other.
enum class Window : uint8_t { mayHoldCtrlZ, dataOnly };

// Where the line that goes on at `bytes` ends within the `count` bytes of the window. `afterLf`
// tells that the line's byte just before the window is an LF; it is false at a line's start.
inline LineScan scanLine(const uint8_t* bytes, size_t count, bool afterLf, Window window = Window::mayHoldCtrlZ);

// The whole lines at the front of a window that begins a line, each followed in the window by the
// first byte of the next: where the last line that begins in the window begins (0 when that is
// the first). A Ctrl-Z stops it. No length limit is checked: a window given whole must hold less
// than the longest line a read may collect.
size_t wholeLines(const uint8_t* bytes, size_t count);

// In bytes that begin at the start of a line and hold no Ctrl-Z: the first CR at or after `from`
// and before `count` that ends its line, or `count`. `from` may lie anywhere, inside a line or on
// the LF that a line end consumes: whether a CR ends its line is read from the bytes before it.
inline size_t nextLineEnd(const uint8_t* bytes, size_t from, size_t count);

// The rule on its own, for a reader that goes a byte at a time: whether the byte is a CR that
// ends the line, and whether the byte after such a CR goes with it.
constexpr bool endsLine(uint8_t byte, bool afterLf) { return byte == cr && !afterLf; }
constexpr bool goesWithLineEnd(uint8_t next) { return next == lf; }

// What a line keeps of its bytes: all but NULs. How many it keeps, and the kept bytes moved to
// the front in place (their count given back).
uint16_t keptLength(const uint8_t* bytes, uint16_t length);
uint16_t keepInPlace(uint8_t* bytes, uint16_t length);

// The first `byte` in [from, to), or null.
inline const uint8_t* findByte(const uint8_t* from, const uint8_t* to, uint8_t byte) {
    return static_cast<const uint8_t*>(__builtin_memchr(from, byte, static_cast<size_t>(to - from)));
}

// Inline, as it runs for every window of a line: one memory search for the CR, and one for a
// Ctrl-Z only among the bytes before that CR.
inline LineScan scanLine(const uint8_t* bytes, size_t count, bool afterLf, Window window) {
    const uint8_t* const end = bytes + count;
    const uint8_t* stop = end;
    for (const uint8_t* from = bytes; from < end;) {
        const uint8_t* const found = findByte(from, end, cr);
        if (found == nullptr) break;
        // An LF of the line just before it keeps the CR in the line.
        const bool lfBefore = found == bytes ? afterLf : found[-1] == lf;
        if (!lfBefore) {
            stop = found;
            break;
        }
        from = found + 1;
    }
    LineStop kind = stop == end ? LineStop::windowEnd : LineStop::lineEnd;
    if (window == Window::mayHoldCtrlZ && stop != bytes) {
        if (const uint8_t* const dataEnd = findByte(bytes, stop, ctrlZ)) {
            stop = dataEnd;
            kind = LineStop::dataEnd;
        }
    }
    const size_t length = static_cast<size_t>(stop - bytes);
    return LineScan{length, kind, length == 0 ? afterLf : bytes[length - 1] == lf};
}

// In bytes that begin at the start of a line: whether the byte before `at` is an LF of the line.
// An LF after a CR is the line's own only when that CR did not end the line, being after such an
// LF itself.
inline bool afterLfAt(const uint8_t* bytes, size_t at) {
    while (at > 0 && bytes[at - 1] == lf) {
        if (at < 2 || bytes[at - 2] != cr) return true;
        at -= 2;
    }
    return false;
}

// Inline as well: the comparison calls it for every stretch of lines it passes at once. Each CR
// found is judged by the bytes before it, so the search may start anywhere.
inline size_t nextLineEnd(const uint8_t* bytes, size_t from, size_t count) {
    while (from < count) {
        const uint8_t* const found = findByte(bytes + from, bytes + count, cr);
        if (found == nullptr) break;
        const size_t at = static_cast<size_t>(found - bytes);
        if (!afterLfAt(bytes, at)) return at;
        from = at + 1;
    }
    return count;
}

}  // namespace lineScanner
