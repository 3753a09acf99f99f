// A drive of the host, A: to Z:, in the one form the host keeps it in.
#pragma once

#include <cstdint>
#include <optional>

#include "disks/dosNames.h"

// Held as its place from A: (0 = A:), as DOS counts its current drive and a disk file's drive in
// its device word. It is made once from a full name, or from a place known to be one.
class DriveLetter {
public:
    static constexpr int count = 26;

    constexpr explicit DriveLetter(int place) : at(static_cast<uint8_t>(place)) {}
    // The drive a full name starts with ("C:..."), in either case; none when it starts otherwise.
    static std::optional<DriveLetter> ofName(const char* name) {
        const char letter = disks::upperOf(name[0]);
        if (letter < 'A' || letter > 'Z' || name[1] != ':') return std::nullopt;
        return DriveLetter(letter - 'A');
    }

    constexpr uint8_t place() const { return at; }
    constexpr char letter() const { return static_cast<char>('A' + at); }
    friend constexpr bool operator==(DriveLetter, DriveLetter) = default;

private:
    uint8_t at;
};

// The drive the working folder is, unless another is named.
inline constexpr DriveLetter driveC(2);
