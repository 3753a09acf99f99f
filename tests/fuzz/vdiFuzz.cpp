// Any bytes as the file of a VDI disk, through the disks library alone. The parent of a
// differencing disk is the same bytes made a dynamic disk, so that its block map is read too.
#include "containerFuzz.h"

namespace {

std::vector<uint8_t> parentBytes(const std::vector<uint8_t>& file, unsigned child) {
    std::vector<uint8_t> parent = file;
    if (child == 0 && parent.size() >= 80) parent[76] = 1;
    return parent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return containerFuzz::run(disks::Format::vdi, std::vector<uint8_t>(data, data + size), parentBytes);
}
