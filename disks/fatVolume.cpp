// The FAT volume: the boot sector's fields, the FAT, cluster chains and file data.
#include "disks/fatVolume.h"

#include <algorithm>
#include <iterator>

#include "disks/byteOrder.h"

namespace disks {

namespace {

bool powerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The bytes of the FAT that hold the entries of clusters 0 to clusterCount + 1.
uint64_t fatBytesNeeded(const FatLayout& layout) {
    const uint64_t entries = uint64_t{layout.clusterCount} + 2;
    return layout.fatBits == 12 ? (entries * 3 + 1) / 2 : entries * static_cast<uint64_t>(layout.fatBits / 8);
}

// A link that is not a cluster of the volume: free, reserved, bad, or beyond the last cluster.
constexpr Fault brokenChain = Fault::generalFailure;

}  // namespace

bool layoutFromBootSector(const uint8_t* sector, FatLayout& layout) {
    // A boot sector begins with a jump over its parameters.
    if (sector[0] != 0xEB && sector[0] != 0xE9) return false;
    const uint32_t sectorBytes = littleEndian16(sector + 0x0B);
    const uint32_t clusterSectors = sector[0x0D];
    const uint32_t reserved = littleEndian16(sector + 0x0E);
    const uint32_t fats = sector[0x10];
    const uint32_t rootEntries = littleEndian16(sector + 0x11);
    const uint32_t media = sector[0x15];
    const uint32_t totalSectors = littleEndian16(sector + 0x13) != 0 ? littleEndian16(sector + 0x13) : littleEndian32(sector + 0x20);
    const bool fat32Fields = littleEndian16(sector + 0x16) == 0;
    const uint32_t fatSectors = fat32Fields ? littleEndian32(sector + 0x24) : littleEndian16(sector + 0x16);
    if (!powerOfTwo(sectorBytes) || sectorBytes < 512 || sectorBytes > 4096) return false;
    if (!powerOfTwo(clusterSectors) || sectorBytes * clusterSectors > 65536) return false;
    if (reserved == 0 || fats == 0 || fatSectors == 0 || totalSectors == 0) return false;
    if (media != 0xF0 && media < 0xF8) return false;

    const uint64_t rootSectors = (uint64_t{rootEntries} * 32 + sectorBytes - 1) / sectorBytes;
    const uint64_t dataSector = reserved + uint64_t{fats} * fatSectors + rootSectors;
    if (dataSector >= totalSectors) return false;
    const uint64_t clusters = (totalSectors - dataSector) / clusterSectors;
    if (clusters == 0) return false;

    // The kind of FAT follows from the number of clusters alone, as DOS decides it.
    layout.fatBits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    layout.sectorBytes = sectorBytes;
    layout.clusterBytes = sectorBytes * clusterSectors;
    layout.clusterCount = static_cast<uint32_t>(clusters);
    layout.rootEntries = rootEntries;
    layout.rootSector = static_cast<uint32_t>(reserved + uint64_t{fats} * fatSectors);
    layout.dataSector = static_cast<uint32_t>(dataSector);
    layout.fatSector = reserved;
    if (layout.fatBits == 32) {
        // Its root is a cluster chain; a fixed root or a 16-bit FAT size belongs to a smaller FAT.
        if (rootEntries != 0 || !fat32Fields || clusters > 0x0FFFFFF5 - 1) return false;
        layout.rootCluster = littleEndian32(sector + 0x2C);
        const uint32_t flags = littleEndian16(sector + 0x28);
        // Mirroring off: the FAT in use is the one the flags name.
        if ((flags & 0x80) != 0) {
            if ((flags & 0x0F) >= fats) return false;
            layout.fatSector = static_cast<uint32_t>(reserved + uint64_t{flags & 0x0F} * fatSectors);
        }
        if (layout.rootCluster < 2 || layout.rootCluster > layout.clusterCount + 1) return false;
    } else if (rootEntries == 0) {
        return false;
    }
    // The FAT must hold an entry for every cluster.
    const uint64_t needed = fatBytesNeeded(layout);
    if (needed > uint64_t{fatSectors} * sectorBytes) return false;
    layout.fatBytes = static_cast<uint32_t>((needed + sectorBytes - 1) / sectorBytes * sectorBytes);
    return true;
}

Fault FatVolume::mount(const ByteSource& disk, uint64_t offset, std::unique_ptr<FatVolume>& volume) {
    uint8_t sector[512];
    const Fault boot = disk.read(offset, sector, sizeof sector);
    if (boot != Fault::none) return boot;
    FatLayout layout;
    if (!layoutFromBootSector(sector, layout)) return Fault::unknownMedia;
    layout.volumeOffset = offset;
    // The FAT is read as chains need it, but a volume whose FAT the disk does not hold is none.
    const uint64_t start = offset + uint64_t{layout.fatSector} * layout.sectorBytes;
    if (start > disk.size() || layout.fatBytes > disk.size() - start) return Fault::sectorNotFound;
    volume.reset(new FatVolume(disk, layout));
    return Fault::none;
}

Fault FatVolume::fatBytes(uint64_t offset, size_t count, uint8_t* bytes) const {
    while (count > 0) {
        FatBlock* block = &blocks[recent];
        if (block->size == 0 || offset < block->start || offset >= block->start + block->size) {
            // Another block: one held already, else the least recently used one read anew.
            size_t chosen = 0;
            for (size_t i = 0; i < blocks.size(); ++i) {
                if (blocks[i].size != 0 && offset >= blocks[i].start && offset < blocks[i].start + blocks[i].size) {
                    chosen = i;
                    break;
                }
                if (blocks[i].lastUse < blocks[chosen].lastUse) chosen = i;
            }
            block = &blocks[chosen];
            recent = chosen;
            if (block->size == 0 || offset < block->start || offset >= block->start + block->size) {
                if (!block->bytes) block->bytes = std::make_unique<uint8_t[]>(fatBlockBytes);
                const uint64_t start = offset / fatBlockBytes * fatBlockBytes;
                const size_t size = static_cast<size_t>(std::min<uint64_t>(fatBlockBytes, shape.fatBytes - start));
                block->size = 0;
                const Fault read = disk.read(shape.volumeOffset + uint64_t{shape.fatSector} * shape.sectorBytes + start,
                                             block->bytes.get(), size);
                if (read != Fault::none) return read;
                block->start = start;
                block->size = size;
            }
        }
        block->lastUse = ++uses;
        const size_t inBlock = static_cast<size_t>(offset - block->start);
        const size_t taken = std::min(count, block->size - inBlock);
        std::copy_n(block->bytes.get() + inBlock, taken, bytes);
        offset += taken;
        bytes += taken;
        count -= taken;
    }
    return Fault::none;
}

template <int bits>
Fault FatVolume::entryOf(uint32_t cluster, uint32_t& entry) const {
    constexpr size_t width = bits == 12 ? 2 : bits / 8;
    const uint64_t offset = bits == 12 ? uint64_t{cluster} + cluster / 2 : uint64_t{cluster} * width;
    uint8_t bytes[4];
    const FatBlock& block = blocks[recent];
    if (block.size != 0 && offset >= block.start && offset + width <= block.start + block.size) {
        std::copy_n(block.bytes.get() + (offset - block.start), width, bytes);
    } else {
        const Fault read = fatBytes(offset, width, bytes);
        if (read != Fault::none) return read;
    }
    if constexpr (bits == 12) {
        const uint32_t pair = littleEndian16(bytes);
        entry = (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    } else if constexpr (bits == 16) {
        entry = littleEndian16(bytes);
    } else {
        entry = littleEndian32(bytes) & 0x0FFFFFFF;
    }
    return Fault::none;
}

bool FatChain::add(uint32_t cluster) {
    if (!runs.empty() && cluster == runs.back().cluster + runs.back().count) {
        if (cluster == lastRunLimit) return false;
        ++runs.back().count;
        ++length;
        return true;
    }
    const auto above = byCluster.upper_bound(cluster);
    if (above != byCluster.begin()) {
        const Run& below = runs[std::prev(above)->second];
        if (cluster - below.cluster < below.count) return false;
    }
    lastRunLimit = above == byCluster.end() ? 0 : above->first;
    byCluster.emplace_hint(above, cluster, runs.size());
    runs.push_back({cluster, 1});
    ++length;
    return true;
}

FatChain FatVolume::chainFrom(uint32_t first) const {
    FatChain chain;
    chain.first = first;
    return chain;
}

Fault FatVolume::follow(FatChain& chain, size_t index) const {
    switch (shape.fatBits) {
        case 12: return followWith<12>(chain, index);
        case 16: return followWith<16>(chain, index);
        default: return followWith<32>(chain, index);
    }
}

template <int bits>
Fault FatVolume::followWith(FatChain& chain, size_t index) const {
    if (chain.length > index) return Fault::none;
    if (chain.broken != Fault::none) return chain.broken;
    // A chain that ends before the data it should hold.
    if (chain.ended) return brokenChain;
    constexpr uint32_t endMark = bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
    const uint32_t lastCluster = shape.clusterCount + 1;
    uint32_t next = chain.first;
    for (;;) {
        if (chain.length != 0) {
            // A FAT sector that cannot be read ends the chain there, as a data sector does.
            const Fault read = entryOf<bits>(chain.runs.back().cluster + chain.runs.back().count - 1, next);
            if (read != Fault::none) {
                chain.broken = read;
                return read;
            }
            if (next >= endMark) {
                chain.ended = true;
                return brokenChain;
            }
        }
        // Free, reserved, bad or beyond the volume; or a cluster met again, where the chain loops.
        if (next < 2 || next > lastCluster || !chain.add(next)) {
            chain.broken = brokenChain;
            return chain.broken;
        }
        if (chain.length > index) return Fault::none;
    }
}

Fault FatVolume::readFile(FatChain& chain, uint32_t size, uint64_t position, uint8_t* buffer, size_t count,
                          size_t& delivered) const {
    delivered = 0;
    if (position >= size) return Fault::none;
    if (chain.unreadable != Fault::none && position >= chain.unreadableFrom) return chain.unreadable;
    uint64_t end = std::min<uint64_t>(size, position + count);
    // The chain as far as these bytes need it; where it breaks, the bytes before still count.
    Fault failure = follow(chain, static_cast<size_t>((end - 1) / shape.clusterBytes));
    end = std::min<uint64_t>(end, uint64_t{chain.length} * shape.clusterBytes);
    // Only whole sectors of the volume that lie on the disk can be read.
    const uint64_t diskEnd = disk.size() < shape.volumeOffset
                                 ? shape.volumeOffset
                                 : shape.volumeOffset + (disk.size() - shape.volumeOffset) / shape.sectorBytes *
                                                            shape.sectorBytes;
    uint64_t at = position;
    while (at < end) {
        // A run of clusters is read in one call.
        const size_t index = static_cast<size_t>(at / shape.clusterBytes);
        size_t runStart;
        const FatChain::Run& run = chain.runAt(index, runStart);
        const uint64_t runStartByte = uint64_t{runStart} * shape.clusterBytes;
        const uint64_t pieceBytes = std::min<uint64_t>(end, runStartByte + uint64_t{run.count} * shape.clusterBytes) - at;
        const uint64_t diskOffset = offsetOfCluster(run.cluster) + (at - runStartByte);
        const uint64_t present = diskOffset >= diskEnd ? 0 : std::min(pieceBytes, diskEnd - diskOffset);
        if (present > 0) {
            const Fault read = disk.read(diskOffset, buffer + delivered, static_cast<size_t>(present));
            if (read != Fault::none) {
                failure = chain.unreadable = read;
                chain.unreadableFrom = at;
                break;
            }
        }
        delivered += static_cast<size_t>(present);
        at += present;
        if (present < pieceBytes) {
            failure = Fault::sectorNotFound;
            break;
        }
    }
    return delivered > 0 ? Fault::none : failure;
}

Fault FatVolume::readCluster(uint32_t cluster, uint8_t* buffer) const {
    return disk.read(offsetOfCluster(cluster), buffer, shape.clusterBytes);
}

Fault FatVolume::readSectors(uint32_t sector, uint32_t count, uint8_t* buffer) const {
    return disk.read(shape.volumeOffset + uint64_t{sector} * shape.sectorBytes, buffer, size_t{count} * shape.sectorBytes);
}

}  // namespace disks
