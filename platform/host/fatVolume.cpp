// The FAT volume: the boot sector's fields, the FAT, cluster chains and file data.
#include "platform/host/fatVolume.h"

#include <algorithm>

namespace {

uint16_t word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint32_t doubleWord(const uint8_t* bytes) { return word(bytes) | static_cast<uint32_t>(word(bytes + 2)) << 16; }

bool powerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The bytes of the FAT that hold the entries of clusters 0 to clusterCount + 1.
uint64_t fatBytesNeeded(const FatLayout& layout) {
    const uint64_t entries = uint64_t{layout.clusterCount} + 2;
    return layout.fatBits == 12 ? (entries * 3 + 1) / 2 : entries * static_cast<uint64_t>(layout.fatBits / 8);
}

// A link that is not a cluster of the volume: free, reserved, bad, or beyond the last cluster.
DosResult brokenChain() { return DosResult::deviceFailure(criticalCode::generalFailure); }

}  // namespace

bool layoutFromBootSector(const uint8_t* sector, FatLayout& layout) {
    // A boot sector begins with a jump over its parameters.
    if (sector[0] != 0xEB && sector[0] != 0xE9) return false;
    const uint32_t sectorBytes = word(sector + 0x0B);
    const uint32_t clusterSectors = sector[0x0D];
    const uint32_t reserved = word(sector + 0x0E);
    const uint32_t fats = sector[0x10];
    const uint32_t rootEntries = word(sector + 0x11);
    const uint32_t media = sector[0x15];
    const uint32_t totalSectors = word(sector + 0x13) != 0 ? word(sector + 0x13) : doubleWord(sector + 0x20);
    const bool fat32Fields = word(sector + 0x16) == 0;
    const uint32_t fatSectors = fat32Fields ? doubleWord(sector + 0x24) : word(sector + 0x16);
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
        layout.rootCluster = doubleWord(sector + 0x2C);
        const uint32_t flags = word(sector + 0x28);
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
    return fatBytesNeeded(layout) <= uint64_t{fatSectors} * sectorBytes;
}

DosResult FatVolume::mount(const ImageFile& image, uint64_t offset, std::unique_ptr<FatVolume>& volume) {
    uint8_t sector[512];
    const DosResult boot = image.read(offset, sector, sizeof sector);
    if (!boot.succeeded()) return boot;
    FatLayout layout;
    if (!layoutFromBootSector(sector, layout)) return DosResult::deviceFailure(criticalCode::unknownMedia);
    layout.volumeOffset = offset;

    std::unique_ptr<FatVolume> made(new FatVolume(image, layout));
    // The FAT is read once, whole sectors of it, and never again.
    const uint64_t needed = (fatBytesNeeded(layout) + layout.sectorBytes - 1) / layout.sectorBytes * layout.sectorBytes;
    const uint64_t start = offset + uint64_t{layout.fatSector} * layout.sectorBytes;
    if (start > image.size() || needed > image.size() - start) {
        return DosResult::deviceFailure(criticalCode::sectorNotFound);
    }
    made->fat.resize(static_cast<size_t>(needed) + 1);
    const DosResult read = image.read(start, made->fat.data(), static_cast<size_t>(needed));
    if (!read.succeeded()) return read;
    volume = std::move(made);
    return {};
}

template <int bits>
uint32_t FatVolume::entryOf(uint32_t cluster) const {
    if constexpr (bits == 12) {
        const uint32_t pair = word(fat.data() + cluster + cluster / 2);
        return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    } else if constexpr (bits == 16) {
        return word(fat.data() + size_t{cluster} * 2);
    } else {
        return doubleWord(fat.data() + size_t{cluster} * 4) & 0x0FFFFFFF;
    }
}

FatChain FatVolume::chainFrom(uint32_t first) const {
    FatChain chain;
    chain.first = first;
    return chain;
}

DosResult FatVolume::follow(FatChain& chain, size_t index) const {
    switch (shape.fatBits) {
        case 12: return followWith<12>(chain, index);
        case 16: return followWith<16>(chain, index);
        default: return followWith<32>(chain, index);
    }
}

template <int bits>
DosResult FatVolume::followWith(FatChain& chain, size_t index) const {
    if (chain.length > index) return {};
    if (!chain.broken.succeeded()) return chain.broken;
    // A chain that ends before the data it should hold.
    if (chain.ended) return brokenChain();
    constexpr uint32_t endMark = bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
    const uint32_t lastCluster = shape.clusterCount + 1;
    if (chain.visited.empty()) chain.visited.resize(size_t{lastCluster} / 64 + 1);
    uint64_t* const visited = chain.visited.data();
    uint32_t next = chain.length == 0 ? chain.first : entryOf<bits>(chain.runs.back().cluster + chain.runs.back().count - 1);
    if (chain.length != 0 && next >= endMark) {
        chain.ended = true;
        return brokenChain();
    }
    for (;;) {
        // Free, reserved, bad or beyond the volume; or a cluster met again, where the chain loops.
        const uint64_t bit = uint64_t{1} << (next & 63);
        if (next < 2 || next > lastCluster || (visited[next / 64] & bit) != 0) {
            chain.broken = brokenChain();
            return chain.broken;
        }
        visited[next / 64] |= bit;
        if (!chain.runs.empty() && next == chain.runs.back().cluster + chain.runs.back().count) {
            ++chain.runs.back().count;
        } else {
            chain.runs.push_back({next, 1});
        }
        if (++chain.length > index) return {};
        next = entryOf<bits>(next);
        if (next >= endMark) {
            chain.ended = true;
            return brokenChain();
        }
    }
}

DosResult FatVolume::readFile(FatChain& chain, uint32_t size, uint64_t position, uint8_t* buffer, size_t count,
                              size_t& delivered) const {
    delivered = 0;
    if (position >= size) return {};
    if (!chain.unreadable.succeeded() && position >= chain.unreadableFrom) return chain.unreadable;
    uint64_t end = std::min<uint64_t>(size, position + count);
    // The chain as far as these bytes need it; where it breaks, the bytes before still count.
    DosResult failure = follow(chain, static_cast<size_t>((end - 1) / shape.clusterBytes));
    end = std::min<uint64_t>(end, uint64_t{chain.length} * shape.clusterBytes);
    // Only whole sectors of the volume that lie inside the image can be read.
    const uint64_t imageEnd = image.size() < shape.volumeOffset
                                  ? shape.volumeOffset
                                  : shape.volumeOffset + (image.size() - shape.volumeOffset) / shape.sectorBytes *
                                                             shape.sectorBytes;
    uint64_t at = position;
    while (at < end) {
        // A run of clusters is read in one call.
        const size_t index = static_cast<size_t>(at / shape.clusterBytes);
        size_t runStart;
        const FatChain::Run& run = chain.runAt(index, runStart);
        const uint64_t runStartByte = uint64_t{runStart} * shape.clusterBytes;
        const uint64_t pieceBytes = std::min<uint64_t>(end, runStartByte + uint64_t{run.count} * shape.clusterBytes) - at;
        const uint64_t imageOffset = offsetOfCluster(run.cluster) + (at - runStartByte);
        const uint64_t present = imageOffset >= imageEnd ? 0 : std::min(pieceBytes, imageEnd - imageOffset);
        if (present > 0) {
            const DosResult read = image.read(imageOffset, buffer + delivered, static_cast<size_t>(present));
            if (!read.succeeded()) {
                failure = chain.unreadable = read;
                chain.unreadableFrom = at;
                break;
            }
        }
        delivered += static_cast<size_t>(present);
        at += present;
        if (present < pieceBytes) {
            failure = DosResult::deviceFailure(criticalCode::sectorNotFound);
            break;
        }
    }
    return delivered > 0 ? DosResult{} : failure;
}

DosResult FatVolume::readCluster(uint32_t cluster, uint8_t* buffer) const {
    return image.read(offsetOfCluster(cluster), buffer, shape.clusterBytes);
}

DosResult FatVolume::readSectors(uint32_t sector, uint32_t count, uint8_t* buffer) const {
    return image.read(shape.volumeOffset + uint64_t{sector} * shape.sectorBytes, buffer,
                      size_t{count} * shape.sectorBytes);
}
