// The first and the last bytes of a file, where every container format keeps its signature: read
// once, so that a file that cannot be read is a fault rather than a disk of another format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "disks/byteSource.h"

namespace disks {

struct FileEnds {
    static constexpr size_t most = 512;
    std::array<uint8_t, most> head{};
    std::array<uint8_t, most> tail{};
    size_t count = 0;  // of each: the file's size where it is smaller

    Fault readFrom(const ByteSource& file) {
        count = file.size() < most ? static_cast<size_t>(file.size()) : most;
        if (const Fault fault = file.read(0, head.data(), count); fault != Fault::none) return fault;
        if (file.size() <= most) {
            tail = head;
            return Fault::none;
        }
        return file.read(file.size() - count, tail.data(), count);
    }
};

}  // namespace disks
