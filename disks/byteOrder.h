// Numbers as a format's tables store them: qcow2 big-endian, VMDK little-endian.
#pragma once

#include <cstdint>

namespace disks {

inline uint64_t bigEndian(const uint8_t* bytes, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes[i];
    return value;
}

inline uint64_t littleEndian(const uint8_t* bytes, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = width; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

}  // namespace disks
