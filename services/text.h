// Byte texts as the run-time passes them around: a view of bytes with an explicit length, no terminator.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Text {
    const char* chars = nullptr;
    uint16_t length = 0;

    constexpr Text() = default;
    constexpr Text(const char* from, uint16_t count) : chars(from), length(count) {}
    Text(const uint8_t* from, uint16_t count) : chars(reinterpret_cast<const char*>(from)), length(count) {}
    template <size_t N>
    constexpr Text(const char (&literal)[N]) : chars(literal), length(N - 1) {}

    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(chars); }
    uint8_t operator[](uint16_t index) const { return static_cast<uint8_t>(chars[index]); }
};

// Same length and the same bytes in the same order; case counts.
bool sameText(Text a, Text b);

// Forward copy: safe when the target lies below the source, as when strings slide down.
void copyBytes(uint8_t* to, const uint8_t* from, size_t count);

inline uint8_t upperCase(uint8_t byte) { return (byte >= 'a' && byte <= 'z') ? byte - ('a' - 'A') : byte; }
