// A FAT12, FAT16 or FAT32 volume inside a disk image, read only: its boot sector checked, its FAT
// read once, cluster chains followed with every link checked. POSIX details only; the DOS naming
// rules live in services/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/dosResult.h"
#include "platform/host/imageFile.h"

// Where a volume's parts lie, from its boot sector.
struct FatLayout {
    uint64_t volumeOffset = 0;  // bytes from the start of the image
    uint32_t sectorBytes = 0;
    uint32_t clusterBytes = 0;
    uint32_t fatSector = 0;  // of the FAT in use, from the volume's start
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
// a free cluster is found broken where it does so.
struct FatChain {
    struct Run {
        uint32_t cluster;  // the first of the run
        uint32_t count;
    };
    uint32_t first = 0;
    std::vector<Run> runs;
    size_t length = 0;  // clusters followed so far
    std::vector<uint64_t> visited;  // a bit per cluster
    bool ended = false;  // the end mark was reached
    DosResult broken;    // set where a link was found bad
    // A sector that could not be read, and the file position of its bytes: what a read from there
    // on answers, without asking the image again.
    DosResult unreadable;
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
};

class FatVolume {
public:
    // The volume at `offset` in `image` (kept by the caller for the volume's life); unknown media
    // when the boot sector describes none, a device failure when a sector is not there.
    static DosResult mount(const ImageFile& image, uint64_t offset, std::unique_ptr<FatVolume>& volume);

    const FatLayout& layout() const { return shape; }

    FatChain chainFrom(uint32_t first) const;
    // The cluster at `index` of the chain, following it further as needed. Past the end mark the
    // chain is shorter than asked for: a device failure like the others.
    DosResult clusterAt(FatChain& chain, size_t index, uint32_t& cluster) const {
        if (index >= chain.length) {
            const DosResult followed = follow(chain, index);
            if (!followed.succeeded()) return followed;
        }
        size_t start;
        cluster = chain.runAt(index, start).cluster + static_cast<uint32_t>(index - start);
        return {};
    }

    // Bytes of a file of `size` bytes on `chain`, from `position` on: as many as can be read in a
    // row, up to `count`. Only when not a byte can be read is the reason the answer.
    DosResult readFile(FatChain& chain, uint32_t size, uint64_t position, uint8_t* buffer, size_t count,
                       size_t& delivered) const;

    // Where the file's byte at `position` lies in the image; 0 when it cannot be told.
    uint64_t imageOffsetOf(FatChain& chain, uint32_t size, uint64_t position) const {
        uint32_t cluster;
        if (position >= size || !clusterAt(chain, static_cast<size_t>(position / shape.clusterBytes), cluster).succeeded()) {
            return 0;
        }
        return offsetOfCluster(cluster) + position % shape.clusterBytes;
    }

    // One whole cluster, or a sector range of the fixed root directory.
    DosResult readCluster(uint32_t cluster, uint8_t* buffer) const;
    DosResult readSectors(uint32_t sector, uint32_t count, uint8_t* buffer) const;

private:
    FatVolume(const ImageFile& image, const FatLayout& layout) : image(image), shape(layout) {}
    template <int bits>
    uint32_t entryOf(uint32_t cluster) const;
    template <int bits>
    DosResult followWith(FatChain& chain, size_t index) const;
    // Follows the chain until it holds cluster `index`, or as far as it goes.
    DosResult follow(FatChain& chain, size_t index) const;
    uint64_t offsetOfCluster(uint32_t cluster) const {
        return shape.volumeOffset +
               (uint64_t{shape.dataSector} * shape.sectorBytes + uint64_t{cluster - 2} * shape.clusterBytes);
    }

    const ImageFile& image;
    FatLayout shape;
    std::vector<uint8_t> fat;
};
