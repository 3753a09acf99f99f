// Fields of the headers and tables the container formats keep, in the byte order each format
// writes: VHD is big-endian, VDI and ImageDisk little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace disks {

inline uint64_t bigEndian(const uint8_t* bytes, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
    return value;
}

inline uint64_t littleEndian(const uint8_t* bytes, size_t width) {
    uint64_t value = 0;
    for (size_t i = width; i > 0; --i) value = value << 8 | bytes[i - 1];
    return value;
}

}  // namespace disks
