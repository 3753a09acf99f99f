// A FAT12, FAT16 or FAT32 volume on a disk, read only: its boot sector checked, its FAT read a few
// sectors at a time as chains need them, cluster chains followed with every link checked. The DOS
// rules of a name live in dosNames.h, the search through folders in fatDirectory.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "disks/byteSource.h"

namespace disks {

// Where a volume's parts lie, from its boot sector.
struct FatLayout {
    uint64_t volumeOffset = 0;  // bytes from the start of the disk
    uint32_t sectorBytes = 0;
    uint32_t clusterBytes = 0;
    uint32_t fatSector = 0;  // of the FAT in use, from the volume's start
    uint32_t fatBytes = 0;   // whole sectors of it that hold an entry of a cluster
    uint32_t rootSector = 0;  // FAT12 and FAT16: the fixed root directory
    uint32_t rootEntries = 0;
    uint32_t dataSector = 0;  // of cluster 2
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;  // FAT32: the root directory's first cluster
    int fatBits = 0;           // 12, 16 or 32
};

// The layout a boot sector describes, or false when it describes no FAT volume that DOS would
// mount (the first 512 bytes of the sector are given).
bool layoutFromBootSector(const uint8_t* sector, FatLayout& layout);

// A cluster chain as far as it has been followed, as runs of clusters that follow each other on
// the disk; each link is checked on the way, so a chain that loops, leaves the volume or reaches
// a free cluster is found broken where it does so. What it keeps grows with its runs, never with
// the volume.
struct FatChain {
    struct Run {
        uint32_t cluster;  // the first of the run
        uint32_t count;
    };
    uint32_t first = 0;
    std::vector<Run> runs;  // in chain order
    size_t length = 0;      // clusters followed so far
    // The runs by their first cluster, each to its place in `runs`: a cluster met again, where the
    // chain loops, lies in one of them.
    std::map<uint32_t, size_t> byCluster;
    // The first cluster of a run above the last run: the last run reaching it loops (0: none).
    uint32_t lastRunLimit = 0;
    bool ended = false;         // the end mark was reached
    Fault broken = Fault::none;  // set where a link was found bad
    // A sector that could not be read, and the file position of its bytes: what a read from there
    // on answers, without asking the disk again.
    Fault unreadable = Fault::none;
    uint64_t unreadableFrom = 0;
    // The run the last look-up found, and the index of its first cluster: reading goes forward.
    size_t lastRun = 0;
    size_t lastRunStart = 0;

    // The run that holds cluster `index` (below `length`), and in `start` its first cluster's index.
    const Run& runAt(size_t index, size_t& start) {
        if (index < lastRunStart) lastRun = lastRunStart = 0;
        while (index >= lastRunStart + runs[lastRun].count) lastRunStart += runs[lastRun++].count;
        start = lastRunStart;
        return runs[lastRun];
    }
    // Adds `cluster` at the chain's end; false when it is in the chain already.
    bool add(uint32_t cluster);
};

class FatVolume {
public:
    // The volume at `offset` on `disk` (kept by the caller for the volume's life); unknown media
    // when the boot sector describes none, sector not found when the volume's FAT is not there.
    static Fault mount(const ByteSource& disk, uint64_t offset, std::unique_ptr<FatVolume>& volume);

    const FatLayout& layout() const { return shape; }

    FatChain chainFrom(uint32_t first) const;
    // The cluster at `index` of the chain, following it further as needed. Past the end mark the
    // chain is shorter than asked for: a broken chain like the others.
    Fault clusterAt(FatChain& chain, size_t index, uint32_t& cluster) const {
        if (index >= chain.length) {
            const Fault followed = follow(chain, index);
            if (followed != Fault::none) return followed;
        }
        size_t start;
        cluster = chain.runAt(index, start).cluster + static_cast<uint32_t>(index - start);
        return Fault::none;
    }

    // Bytes of a file of `size` bytes on `chain`, from `position` on: as many as can be read in a
    // row, up to `count`. Only when not a byte can be read is the reason the answer.
    Fault readFile(FatChain& chain, uint32_t size, uint64_t position, uint8_t* buffer, size_t count,
                   size_t& delivered) const;

    // Where the file's byte at `position` lies on the disk; 0 when it cannot be told.
    uint64_t diskOffsetOf(FatChain& chain, uint32_t size, uint64_t position) const {
        uint32_t cluster;
        if (position >= size || clusterAt(chain, static_cast<size_t>(position / shape.clusterBytes), cluster) != Fault::none) {
            return 0;
        }
        return offsetOfCluster(cluster) + position % shape.clusterBytes;
    }

    // One whole cluster, or a sector range of the fixed root directory.
    Fault readCluster(uint32_t cluster, uint8_t* buffer) const;
    Fault readSectors(uint32_t sector, uint32_t count, uint8_t* buffer) const;

    // Bytes of the FAT held at most, however large the volume: a few blocks of it, the least
    // recently used one read anew.
    static constexpr size_t fatBlockBytes = 32 * 1024;
    static constexpr size_t fatBlockCount = 8;

private:
    FatVolume(const ByteSource& disk, const FatLayout& layout) : disk(disk), shape(layout) {}
    template <int bits>
    Fault entryOf(uint32_t cluster, uint32_t& entry) const;
    // `count` bytes of the FAT from `offset`, through the blocks held.
    Fault fatBytes(uint64_t offset, size_t count, uint8_t* bytes) const;
    template <int bits>
    Fault followWith(FatChain& chain, size_t index) const;
    // Follows the chain until it holds cluster `index`, or as far as it goes.
    Fault follow(FatChain& chain, size_t index) const;
    uint64_t offsetOfCluster(uint32_t cluster) const {
        return shape.volumeOffset +
               (uint64_t{shape.dataSector} * shape.sectorBytes + uint64_t{cluster - 2} * shape.clusterBytes);
    }

    struct FatBlock {
        uint64_t start = 0;  // in the FAT
        size_t size = 0;     // 0: holds nothing yet
        uint64_t lastUse = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };

    const ByteSource& disk;
    FatLayout shape;
    mutable std::array<FatBlock, fatBlockCount> blocks;
    mutable size_t recent = 0;  // the block used last, looked at first
    mutable uint64_t uses = 0;
};

}  // namespace disks
