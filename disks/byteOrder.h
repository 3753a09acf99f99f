// Numbers as disks store them: low byte first, as FAT, the MBR, VDI, ImageDisk and VMDK keep them,
// or high byte first, as VHD and qcow2 do. The one home of byte order in the disks library.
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

inline uint16_t littleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(littleEndian(bytes, 2)); }
inline uint32_t littleEndian32(const uint8_t* bytes) { return static_cast<uint32_t>(littleEndian(bytes, 4)); }
inline uint64_t littleEndian64(const uint8_t* bytes) { return littleEndian(bytes, 8); }

}  // namespace disks
