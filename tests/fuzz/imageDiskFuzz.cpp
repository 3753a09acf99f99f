// Any bytes as the file of an ImageDisk floppy, through the disks library alone.
#include "containerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return containerFuzz::run(disks::Format::imd, std::vector<uint8_t>(data, data + size));
}
