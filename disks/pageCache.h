// A few pages of a file kept in memory: the tables of a sparse disk (a block allocation table, a
// block map, a sector bitmap) are read a page at a time as reads need them, never whole at open,
// so that a disk of any size is read in a few KiB. A disk keeps its cache as mutable state behind
// its const reads: one reader at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "disks/byteSource.h"

namespace disks {

class PageCache {
public:
    static constexpr size_t pageSize = 4096;
    static constexpr size_t pageCount = 16;

    explicit PageCache(const ByteSource& file) : file(file) {}
    // `count` bytes of the file from `offset`, through the pages: sectorNotFound for any byte
    // past the file's end.
    Fault read(uint64_t offset, uint8_t* buffer, size_t count);

private:
    struct Page {
        uint64_t number = UINT64_MAX;  // the page's place in the file, in pages; none yet
        size_t held = 0;               // bytes of it inside the file
        uint64_t lastUse = 0;
        std::array<uint8_t, pageSize> bytes{};
    };
    Fault page(uint64_t number, Page*& found);

    const ByteSource& file;
    std::vector<Page> pages = std::vector<Page>(pageCount);
    uint64_t uses = 0;
};

}  // namespace disks
