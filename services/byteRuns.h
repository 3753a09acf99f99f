// Runs of bytes in a channel buffer: the end of a stretch of NULs, and how far two areas agree.
// The NUL search passes over blocks of 32 bytes with a test the compiler turns into a few wide
// compares, then finds the byte inside the block eight bytes at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace byteRuns {

constexpr uint8_t nul = 0x00;
constexpr ptrdiff_t block = 32;

// Eight bytes at a time: a word's bytes, the first in memory lowest (as on every machine halvo runs on).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word scans take the first byte as the lowest");
inline uint64_t wordAt(const uint8_t* bytes) {
    uint64_t word;
    __builtin_memcpy(&word, bytes, sizeof(word));
    return word;
}
inline const uint8_t* byteOfBit(const uint8_t* word, uint64_t bits) { return word + __builtin_ctzll(bits) / 8; }

// The first byte in [from, to) that is not NUL, or `to`.
inline const uint8_t* skipNuls(const uint8_t* from, const uint8_t* to) {
    while (to - from >= block) {
        uint8_t bits = 0;
        for (ptrdiff_t i = 0; i < block; ++i) bits |= from[i];
        if (bits != 0) break;
        from += block;
    }
    for (; to - from >= 8; from += 8) {
        if (const uint64_t word = wordAt(from)) return byteOfBit(from, word);
    }
    while (from < to && *from == nul) ++from;
    return from;
}

// How many leading bytes two areas have in common.
inline uint16_t commonLength(const uint8_t* one, const uint8_t* two, uint16_t length) {
    constexpr uint16_t step = 64;
    if (length == 0 || __builtin_memcmp(one, two, length) == 0) return length;
    uint16_t same = 0;
    while (length - same >= step && __builtin_memcmp(one + same, two + same, step) == 0) same += step;
    while (same < length && one[same] == two[same]) ++same;
    return same;
}

}  // namespace byteRuns
