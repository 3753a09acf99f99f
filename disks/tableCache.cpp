#include "disks/tableCache.h"

#include <cstring>

namespace disks {

TableCache::TableCache(unsigned count) : slots(count), blocks(count * blockSize) {}

Fault TableCache::slotOf(const ByteSource& file, uint64_t block, unsigned& chosen) {
    chosen = last;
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
    slots[chosen].used = ++clock;
    last = chosen;
    return Fault::none;
}

Fault TableCache::entry(const ByteSource& file, uint64_t offset, unsigned width, const uint8_t*& bytes) {
    if (width == 0 || offset % width != 0) return Fault::generalFailure;
    const uint64_t block = offset - offset % blockSize;
    const uint64_t within = offset - block;
    unsigned chosen;
    if (const Fault fault = slotOf(file, block, chosen); fault != Fault::none) return fault;
    if (within + width > slots[chosen].filled) return Fault::sectorNotFound;
    bytes = &blocks[chosen * blockSize + within];
    return Fault::none;
}

Fault TableCache::read(const ByteSource& file, uint64_t offset, uint8_t* buffer, size_t count) {
    while (count > 0) {
        const uint64_t block = offset - offset % blockSize;
        const uint64_t within = offset - block;
        unsigned chosen;
        if (const Fault fault = slotOf(file, block, chosen); fault != Fault::none) return fault;
        if (within >= slots[chosen].filled) return Fault::sectorNotFound;
        const size_t piece = static_cast<size_t>(count < slots[chosen].filled - within ? count : slots[chosen].filled - within);
        std::memcpy(buffer, &blocks[chosen * blockSize + within], piece);
        buffer += piece;
        offset += piece;
        count -= piece;
    }
    return Fault::none;
}

}  // namespace disks
