#include "disks/pageCache.h"

#include <algorithm>
#include <cstring>

namespace disks {

Fault PageCache::page(uint64_t number, Page*& found) {
    Page* oldest = &pages[0];
    for (Page& candidate : pages) {
        if (candidate.number == number) {
            candidate.lastUse = ++uses;
            found = &candidate;
            return Fault::none;
        }
        if (candidate.lastUse < oldest->lastUse) oldest = &candidate;
    }
    const uint64_t start = number * pageSize;
    if (start >= file.size()) return Fault::sectorNotFound;
    const size_t held = static_cast<size_t>(std::min<uint64_t>(pageSize, file.size() - start));
    oldest->number = UINT64_MAX;
    if (const Fault fault = file.read(start, oldest->bytes.data(), held); fault != Fault::none) return fault;
    oldest->number = number;
    oldest->held = held;
    oldest->lastUse = ++uses;
    found = oldest;
    return Fault::none;
}

Fault PageCache::read(uint64_t offset, uint8_t* buffer, size_t count) {
    while (count > 0) {
        Page* found = nullptr;
        if (const Fault fault = page(offset / pageSize, found); fault != Fault::none) return fault;
        const size_t within = static_cast<size_t>(offset % pageSize);
        if (within >= found->held) return Fault::sectorNotFound;
        const size_t piece = std::min(count, found->held - within);
        std::memcpy(buffer, found->bytes.data() + within, piece);
        buffer += piece;
        offset += piece;
        count -= piece;
    }
    return Fault::none;
}

}  // namespace disks
