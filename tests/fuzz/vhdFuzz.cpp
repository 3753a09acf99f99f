// Any bytes as the file of a VHD disk, through the disks library alone. An input whose last byte
// is odd has its checksums made right first, so that mutations reach past them; the parent of a
// differencing disk is the same bytes made a dynamic disk, so that the bitmaps are read too.
#include "containerFuzz.h"
#include "disks/byteOrder.h"

namespace {

void putChecksum(std::vector<uint8_t>& bytes, uint64_t at, size_t count, size_t field) {
    if (at > bytes.size() || count > bytes.size() - at) return;
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i < field || i >= field + 4) sum += bytes[at + i];
    }
    for (size_t i = 0; i < 4; ++i) bytes[at + field + i] = static_cast<uint8_t>(~sum >> (24 - 8 * i));
}

// The footers at the end and at the start, and the header the first one names, summed anew;
// with `type`, the footers' disk type set first.
void repair(std::vector<uint8_t>& bytes, int type) {
    if (bytes.size() < 512) return;
    uint64_t header = UINT64_MAX;
    for (uint64_t footer : {uint64_t{bytes.size() - 512}, uint64_t{0}}) {
        if (std::memcmp(bytes.data() + footer, "conectix", 8) != 0) continue;
        if (type != 0) bytes[footer + 63] = static_cast<uint8_t>(type);
        putChecksum(bytes, footer, 512, 64);
        if (header == UINT64_MAX) header = disks::bigEndian(bytes.data() + footer + 16, 8);
    }
    putChecksum(bytes, header, 1024, 36);
}

std::vector<uint8_t> parentBytes(const std::vector<uint8_t>& file, unsigned child) {
    std::vector<uint8_t> parent = file;
    if (child == 0) repair(parent, 3);
    return parent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    if (size > 0 && data[size - 1] % 2 == 1) repair(file, 0);
    return containerFuzz::run(disks::Format::vhd, file, parentBytes);
}
