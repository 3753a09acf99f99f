// Runs of bytes in a channel buffer: finding the next byte that the line rules must look at, and the
// end of a stretch of NULs. Both pass over blocks of 32 bytes with a test the compiler turns into a
// few wide compares, then find the byte inside the block eight bytes at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace byteRuns {

constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t nul = 0x00;
constexpr uint8_t ctrlZ = 0x1A;
constexpr ptrdiff_t block = 32;

// All ones for a CR, LF, NUL or Ctrl-Z, zero for any other byte; written without branches so that
// a block of them becomes a handful of compares.
inline uint8_t lineByteMark(uint8_t byte) {
    return static_cast<uint8_t>(-static_cast<uint8_t>(byte == cr) | -static_cast<uint8_t>(byte == lf) |
                                -static_cast<uint8_t>(byte == nul) | -static_cast<uint8_t>(byte == ctrlZ));
}

// Eight bytes at a time: a word's bytes, the first in memory lowest (as on every machine halvo runs on).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word scans take the first byte as the lowest");
inline uint64_t wordAt(const uint8_t* bytes) {
    uint64_t word;
    __builtin_memcpy(&word, bytes, sizeof(word));
    return word;
}
constexpr uint64_t eachByte(uint8_t byte) { return 0x0101010101010101ull * byte; }
// The top bit of the word's first NUL byte is set, and no bit below it.
constexpr uint64_t nulBits(uint64_t word) { return (word - eachByte(1)) & ~word & eachByte(0x80); }
constexpr uint64_t lineByteBits(uint64_t word) {
    return nulBits(word) | nulBits(word ^ eachByte(cr)) | nulBits(word ^ eachByte(lf)) |
           nulBits(word ^ eachByte(ctrlZ));
}
inline const uint8_t* byteOfBit(const uint8_t* word, uint64_t bits) { return word + __builtin_ctzll(bits) / 8; }

// The first CR, LF, NUL or Ctrl-Z in [from, to), or `to`.
inline const uint8_t* findLineByte(const uint8_t* from, const uint8_t* to) {
    while (to - from >= block) {
        uint8_t marks = 0;
        for (ptrdiff_t i = 0; i < block; ++i) marks |= lineByteMark(from[i]);
        if (marks != 0) break;
        from += block;
    }
    for (; to - from >= 8; from += 8) {
        if (const uint64_t bits = lineByteBits(wordAt(from))) return byteOfBit(from, bits);
    }
    while (from < to && lineByteMark(*from) == 0) ++from;
    return from;
}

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

// How many of the bytes are not NUL.
inline uint16_t countNonNul(const uint8_t* bytes, uint16_t length) {
    uint16_t nuls = 0;
    for (uint16_t i = 0; i < length; ++i) nuls = static_cast<uint16_t>(nuls + (bytes[i] == nul));
    return static_cast<uint16_t>(length - nuls);
}

// Moves the bytes that are not NUL to the front, in order; gives how many there are.
inline uint16_t dropNuls(uint8_t* bytes, uint16_t length) {
    const uint8_t* const end = bytes + length;
    uint8_t* to = bytes;
    const uint8_t* from = bytes;
    while (from < end) {
        const void* found = __builtin_memchr(from, nul, static_cast<size_t>(end - from));
        const uint8_t* const runEnd = found ? static_cast<const uint8_t*>(found) : end;
        // Forward, one byte at a time: the run slides down over the NULs it replaces.
        if (to != from) {
            for (const uint8_t* at = from; at < runEnd; ++at) *to++ = *at;
        } else {
            to += runEnd - from;
        }
        from = skipNuls(runEnd, end);
    }
    return static_cast<uint16_t>(to - bytes);
}

}  // namespace byteRuns
