// Comparing and copying byte texts without the C library.
#include "services/text.h"

bool sameText(Text a, Text b) {
    if (a.length != b.length) return false;
    for (uint16_t i = 0; i < a.length; ++i) {
        if (a.chars[i] != b.chars[i]) return false;
    }
    return true;
}

void copyBytes(uint8_t* to, const uint8_t* from, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
}
