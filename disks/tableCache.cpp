#include "disks/tableCache.h"

namespace disks {

TableCache::TableCache(unsigned count) : slots(count), blocks(count * blockSize) {}

Fault TableCache::entry(const ByteSource& file, uint64_t offset, unsigned width, const uint8_t*& bytes) {
    if (width == 0 || offset % width != 0) return Fault::generalFailure;
    const uint64_t block = offset - offset % blockSize;
    const uint64_t within = offset - block;
    unsigned chosen = last;
    if (!(slots[chosen].used != 0 && slots[chosen].file == &file && slots[chosen].block == block)) {
        chosen = 0;
        bool found = false;
        for (unsigned i = 0; i < slots.size(); ++i) {
            if (slots[i].used != 0 && slots[i].file == &file && slots[i].block == block) {
                chosen = i;
                found = true;
                break;
            }
            if (slots[i].used < slots[chosen].used) chosen = i;
        }
        if (!found) {
            Slot& slot = slots[chosen];
            slot.used = 0;
            if (block >= file.size()) return Fault::sectorNotFound;
            const uint64_t left = file.size() - block;
            const uint64_t filled = left < blockSize ? left : blockSize;
            if (Fault fault = file.read(block, &blocks[chosen * blockSize], filled); fault != Fault::none) return fault;
            slot.file = &file;
            slot.block = block;
            slot.filled = filled;
        }
    }
    Slot& slot = slots[chosen];
    slot.used = ++clock;
    last = chosen;
    if (within + width > slot.filled) return Fault::sectorNotFound;
    bytes = &blocks[chosen * blockSize + within];
    return Fault::none;
}

}  // namespace disks
