// Numbers stored low byte first, as FAT, the MBR and most disk formats of the PC store them.
#pragma once

#include <stdint.h>

namespace disks {

inline uint16_t littleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

inline uint32_t littleEndian32(const uint8_t* bytes) {
    return littleEndian16(bytes) | static_cast<uint32_t>(littleEndian16(bytes + 2)) << 16;
}

inline uint64_t littleEndian64(const uint8_t* bytes) {
    return littleEndian32(bytes) | static_cast<uint64_t>(littleEndian32(bytes + 4)) << 32;
}

}  // namespace disks
