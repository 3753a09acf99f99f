// Strings held in the string space: a fixed area whose blocks each know the one String that owns them.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"
#include "services/text.h"

// A String owns its bytes in the string space; it moves but is never copied, and gives its block
// back when it is replaced or goes out of scope. When the space runs out, the live blocks slide
// down over the freed ones; only then does a request fail with error 14 "Out of string space".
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

String makeString(Text text);
namespace stringRoutines {
String joinStrings(Text first, Text second);
}
inline constexpr Service<stringRoutines::joinStrings> joinStrings;
// Appends in place when the string is the newest block, as a reader's growing result is.
void appendToString(String& string, const uint8_t* bytes, uint16_t count);
// Keeps only `count` bytes from `start` on.
void keepPart(String& string, uint16_t start, uint16_t count);

// Bytes in use, for tests that watch blocks come back.
uint32_t stringSpaceInUse();
