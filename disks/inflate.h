// Compressed clusters and grains, inflated by zlib: qcow2 keeps raw deflate data, a VMDK zlib
// streams. One inflater serves every unit of a disk, so that its state is made once, not per unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "disks/byteSource.h"

struct z_stream_s;

namespace disks {

enum class Deflate : uint8_t { raw, zlib };

class Inflater {
public:
    explicit Inflater(Deflate kind);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates the `length` bytes at `offset` of `file` into `output`, up to the stream's end or
    // a full output; `produced` is the count of bytes it gave. The input is read in pieces, so
    // that only the output needs room for a whole unit. Data that is not a stream of its kind,
    // or is cut, is readFault.
    Fault inflate(const ByteSource& file, uint64_t offset, uint64_t length, uint8_t* output, size_t outputSize,
                  size_t& produced);

private:
    Deflate kind;
    std::unique_ptr<z_stream_s> stream;
    std::vector<uint8_t> input;
    bool ready = false;
};

}  // namespace disks
