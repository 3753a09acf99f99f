// Comparing and copying byte texts without the C library.
#include "services/text.h"

bool sameText(Text a, Text b) {
    return a.length == b.length && (a.length == 0 || __builtin_memcmp(a.chars, b.chars, a.length) == 0);
}

void copyBytes(uint8_t* to, const uint8_t* from, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
}
