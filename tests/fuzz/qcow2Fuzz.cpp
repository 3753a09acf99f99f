// Any bytes as a qcow2 image, its backing files the same bytes again.
#include "containerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return containerFuzz::fuzzContainer(disks::Format::qcow2, data, size);
}
