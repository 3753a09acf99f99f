#include "disks/vdi.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "disks/containers.h"
#include "disks/byteOrder.h"
#include "disks/tableCache.h"

namespace disks {

namespace {

constexpr uint32_t signature = 0xBEDA107F;
constexpr size_t headerEnd = 0x1C8;  // through the parent's ids: all a header of version 1.1 needs
constexpr uint32_t dynamicImage = 1, staticImage = 2, differencingImage = 4;
constexpr uint32_t unallocated = 0xFFFFFFFF, zeroBlock = 0xFFFFFFFE;
constexpr uint32_t largestBlock = 1u << 30;
using UniqueId = std::array<uint8_t, 16>;

struct Header {
    uint32_t type = 0;
    uint64_t mapOffset = 0;
    uint64_t dataOffset = 0;
    uint64_t diskSize = 0;
    uint32_t blockSize = 0;
    uint32_t blockExtra = 0;
    uint32_t blocks = 0;
    UniqueId id{};
    UniqueId parentId{};
};

Fault readHeader(const ByteSource& file, Header& header) {
    uint8_t mark[4];
    if (file.size() < 68) return Fault::unknownMedia;
    if (const Fault fault = file.read(64, mark, 4); fault != Fault::none) return fault;
    if (littleEndian(mark, 4) != signature) return Fault::unknownMedia;
    std::array<uint8_t, headerEnd> bytes{};
    if (const Fault fault = file.read(0, bytes.data(), headerEnd); fault != Fault::none) return fault;
    const uint8_t* b = bytes.data();
    const uint64_t version = littleEndian(b + 68, 4);
    if (version >> 16 != 1 || (version & 0xFFFF) < 1 || littleEndian(b + 72, 4) + 72 < headerEnd) {
        return Fault::unknownMedia;
    }
    header.type = static_cast<uint32_t>(littleEndian(b + 76, 4));
    header.mapOffset = littleEndian(b + 340, 4);
    header.dataOffset = littleEndian(b + 344, 4);
    header.diskSize = littleEndian(b + 368, 8);
    header.blockSize = static_cast<uint32_t>(littleEndian(b + 376, 4));
    header.blockExtra = static_cast<uint32_t>(littleEndian(b + 380, 4));
    header.blocks = static_cast<uint32_t>(littleEndian(b + 384, 4));
    std::memcpy(header.id.data(), b + 392, header.id.size());
    std::memcpy(header.parentId.data(), b + 424, header.parentId.size());
    if (header.type != dynamicImage && header.type != staticImage && header.type != differencingImage) {
        return Fault::unknownMedia;
    }
    if (header.blockSize < 512 || header.blockSize > largestBlock || header.blockSize % 512 != 0 ||
        header.blockExtra > largestBlock || header.diskSize > uint64_t{header.blocks} * header.blockSize) {
        return Fault::unknownMedia;
    }
    return Fault::none;
}

class VdiDisk : public ByteSource {
public:
    VdiDisk(std::unique_ptr<ByteSource> file, const Header& header, std::unique_ptr<ByteSource> parent)
        : file(std::move(file)), header(header), parent(std::move(parent)) {}
    uint64_t size() const override { return header.diskSize; }

    Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > header.diskSize || count > header.diskSize - offset) return Fault::sectorNotFound;
        while (count > 0) {
            const uint64_t block = offset / header.blockSize;
            const uint64_t within = offset % header.blockSize;
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, header.blockSize - within));
            uint8_t entry[4];
            if (const Fault fault = tables.read(*file, header.mapOffset + block * 4, entry, 4); fault != Fault::none) {
                return fault;
            }
            const uint32_t place = static_cast<uint32_t>(littleEndian(entry, 4));
            Fault fault = Fault::none;
            if (place == unallocated && parent) {
                fault = parent->read(offset, buffer, piece);
            } else if (place == unallocated || place == zeroBlock) {
                std::memset(buffer, 0, piece);
            } else {
                const uint64_t data =
                    header.dataOffset + uint64_t{place} * (uint64_t{header.blockSize} + header.blockExtra) + header.blockExtra;
                fault = file->read(data + within, buffer, piece);
            }
            if (fault != Fault::none) return fault;
            offset += piece;
            buffer += piece;
            count -= piece;
        }
        return Fault::none;
    }

private:
    std::unique_ptr<ByteSource> file;
    Header header;
    std::unique_ptr<ByteSource> parent;
    mutable TableCache tables;
};

// The parent of a differencing disk, from the chain the host was told: the disk of the id recorded.
Fault openParentDisk(const Header& header, unsigned level, NamedFiles& named, std::unique_ptr<ByteSource>& disk) {
    if (level + 1 > longestChain) return Fault::unknownMedia;
    std::unique_ptr<ByteSource> parent;
    if (const Fault fault = named.openParent(level, "", parent); fault != Fault::none) return fault;
    // A header that cannot be read is the read's fault; no VDI, or another disk, the wrong parent.
    Header parentHeader;
    if (const Fault fault = readHeader(*parent, parentHeader); fault != Fault::none) return fault;
    if (parentHeader.id != header.parentId || parentHeader.diskSize != header.diskSize) return Fault::unknownMedia;
    return openVdi(std::move(parent), level + 1, named, disk);
}

}  // namespace

bool isVdi(const FileEnds& ends) {
    return ends.count >= 68 && littleEndian(ends.head.data() + 64, 4) == signature;
}

Fault openVdi(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named, std::unique_ptr<ByteSource>& disk) {
    if (level > longestChain) return Fault::unknownMedia;
    Header header;
    if (const Fault fault = readHeader(*file, header); fault != Fault::none) return fault;
    std::unique_ptr<ByteSource> parent;
    if (header.type == differencingImage) {
        if (const Fault fault = openParentDisk(header, level, named, parent); fault != Fault::none) return fault;
    }
    disk = std::make_unique<VdiDisk>(std::move(file), header, std::move(parent));
    return Fault::none;
}

}  // namespace disks
