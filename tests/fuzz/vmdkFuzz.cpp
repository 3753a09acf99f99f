// Any bytes as a VMDK sparse extent or descriptor, its extents and parents the same bytes again.
#include "containerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return containerFuzz::fuzzContainer(disks::Format::vmdk, data, size);
}
