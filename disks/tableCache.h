// The entries of a format's lookup tables (qcow2's L1 and L2 tables, a VMDK's grain directory and
// grain tables, a VHD's block allocation table and sector bitmaps, a VDI's block map) read a block
// at a time as lookups need them and kept in a few slots, so that the memory of a disk stays small
// and fixed whatever its size: a 2 TiB image has hundreds of MiB of them.
// A disk's reads fill its cache: they are made from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disks/byteSource.h"

namespace disks {

class TableCache {
public:
    static constexpr uint64_t blockSize = 4096;
    explicit TableCache(unsigned slots = 32);
    // The bytes of the `width`-byte entry at `offset` of `file` (width divides offset), valid
    // until the next call; a table that reaches past the file's end is sectorNotFound.
    Fault entry(const ByteSource& file, uint64_t offset, unsigned width, const uint8_t*& bytes);
    // `count` bytes of `file` from `offset` copied out through the blocks, wherever they stand: a
    // byte past the file's end is sectorNotFound.
    Fault read(const ByteSource& file, uint64_t offset, uint8_t* buffer, size_t count);

private:
    // The slot that holds the block at `block` of `file`, read into the oldest slot where none does.
    Fault slotOf(const ByteSource& file, uint64_t block, unsigned& chosen);

    struct Slot {
        const ByteSource* file = nullptr;
        uint64_t block = 0;
        uint64_t used = 0;   // when it was last used; 0 for a slot not filled
        uint64_t filled = 0; // how many of its bytes the file holds
    };
    std::vector<Slot> slots;
    std::vector<uint8_t> blocks;
    uint64_t clock = 0;
    unsigned last = 0;
};

}  // namespace disks
