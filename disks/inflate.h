// Compressed clusters and grains, inflated by zlib: qcow2 keeps raw deflate data, a VMDK zlib streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disks/byteSource.h"

namespace disks {

enum class Deflate : uint8_t { raw, zlib };

// Inflates `input` into `output`; `produced` is the count of bytes it gave, at most `outputSize`.
// Data that is not a stream of its kind, or stops before the output is full, is readFault.
Fault inflateInto(Deflate kind, const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                  size_t& produced);

}  // namespace disks
