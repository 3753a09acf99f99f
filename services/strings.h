// Strings held in the string space: a fixed area whose blocks each know the one String that owns them.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"
#include "services/text.h"

// A String owns its bytes in the string space; it moves but is never copied, and gives its block
// back when it is replaced or goes out of scope. When the space runs out, the live blocks slide
// down over the freed ones; only then does a request fail with error 14 "Out of string space".
//
// The rule for every caller: any call that allocates (makeString, joinStrings, appendToString, and
// every reader that returns a String) may compact the space, which moves every String's bytes. A
// Text taken from a String before such a call is invalid once it has begun: take it again after
// the call, never as an argument evaluated beside it, and never pass one into such a call; pass
// the String, or bytes that lie outside the space. Test builds move every block at each new block
// and overwrite what it left, and refuse a source inside the space, so a stale Text fails there.
class String {
public:
    String() = default;
    String(String&& other);
    String& operator=(String&& other);
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    ~String();

    Text text() const { return Text(bytes, length); }
    uint16_t size() const { return length; }

private:
    friend class StringSpace;
    void adopt(String& other);

    uint8_t* bytes = nullptr;
    uint16_t length = 0;
};

// A new process gets an empty space of the given size, at most what the machine's memory holds.
// Strings that outlive a process, as a test binary's globals do, are left empty and own nothing in
// the next one.
void startStringSpace(uint32_t capacity);

// `text` lies outside the string space.
String makeString(Text text);
namespace stringRoutines {
String joinStrings(const String& first, Text second);
}
// `first` is read once the result's block is had; `second` lies outside the string space.
inline constexpr Service<stringRoutines::joinStrings> joinStrings;
// Appends in place when the string is the newest block, as a reader's growing result is. The
// bytes lie outside the string space.
void appendToString(String& string, const uint8_t* bytes, uint16_t count);
// Keeps only `count` bytes from `start` on.
void keepPart(String& string, uint16_t start, uint16_t count);

// Test builds stop the run at a source that lies inside the string space, where an allocation
// would move it; elsewhere this costs nothing. They also tell the bytes in use, for the tests
// that watch blocks come back.
#ifdef HALVO_STRING_CHECKS
void requireOutsideStringSpace(const uint8_t* bytes, uint16_t count);
uint32_t stringSpaceInUse();
#else
inline void requireOutsideStringSpace(const uint8_t*, uint16_t) {}
#endif
