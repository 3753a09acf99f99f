#include "disks/qcow2.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disks/byteOrder.h"
#include "disks/containers.h"
#include "disks/inflate.h"
#include "disks/tableCache.h"

namespace disks {
namespace {

constexpr uint64_t placeBits = 0x00fffffffffffe00;  // bits 9 to 55: where a table or cluster starts
constexpr uint64_t compressedFlag = 1ull << 62;
constexpr uint64_t zeroFlag = 1;
// The incompatible features a reader may ignore or reads: the dirty and corrupt marks (they are
// about the reference counts, which reading never uses) and the compression type, zlib only.
constexpr uint64_t dirtyFeature = 1, corruptFeature = 2, compressionTypeFeature = 8;
constexpr uint64_t featuresRead = dirtyFeature | corruptFeature | compressionTypeFeature;
constexpr uint32_t backingFormatExtension = 0xE2792ACA;
constexpr uint64_t largestDisk = 1ull << 56;
constexpr uint32_t longestBackingName = 1023;

// What the header says of the tables. Version 1 has the same two levels with other entries: no
// flags but compression, a compressed cluster's length in bytes, and L2 tables of any size.
struct Layout {
    bool version1 = false;
    uint64_t diskSize = 0;
    unsigned clusterBits = 0;
    unsigned l2Bits = 0;  // of the count of entries in an L2 table
    uint64_t l1Offset = 0;
};

class Qcow2Disk final : public ByteSource {
public:
    Qcow2Disk(std::unique_ptr<ByteSource> file, std::unique_ptr<ByteSource> backing, const Layout& layout)
        : file(std::move(file)), backing(std::move(backing)), version1(layout.version1), diskSize(layout.diskSize),
          clusterBits(layout.clusterBits), clusterSize(uint64_t{1} << clusterBits), l2Bits(layout.l2Bits),
          l1Offset(layout.l1Offset) {}

    uint64_t size() const override { return diskSize; }

    Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > diskSize || count > diskSize - offset) return Fault::sectorNotFound;
        while (count > 0) {
            const uint64_t cluster = offset >> clusterBits;
            const uint64_t within = offset & (clusterSize - 1);
            Place first;
            if (Fault fault = place(cluster, first); fault != Fault::none) return fault;
            size_t run = static_cast<size_t>(std::min<uint64_t>(count, clusterSize - within));
            // The clusters that follow of the same kind, data ones at the following place of the
            // file, are read in one piece: a long run goes to the file in large reads.
            for (uint64_t next = 1; run < count && first.kind != Kind::compressed; ++next) {
                Place following;
                if (Fault fault = place(cluster + next, following); fault != Fault::none) return fault;
                if (following.kind != first.kind) break;
                if (first.kind == Kind::data && following.host != first.host + next * clusterSize) break;
                run += static_cast<size_t>(std::min<uint64_t>(count - run, clusterSize));
            }
            Fault fault = Fault::none;
            switch (first.kind) {
                case Kind::data: fault = file->read(first.host + within, buffer, run); break;
                case Kind::zeros: std::memset(buffer, 0, run); break;
                case Kind::backing: fault = readParentOrZeros(backing.get(), offset, buffer, run); break;
                case Kind::compressed: fault = fromCompressed(first.entry, within, buffer, run); break;
            }
            if (fault != Fault::none) return fault;
            offset += run;
            buffer += run;
            count -= run;
        }
        return Fault::none;
    }

private:
    enum class Kind : uint8_t { backing, zeros, data, compressed };
    struct Place {
        Kind kind = Kind::backing;
        uint64_t entry = 0;  // the L2 entry
        uint64_t host = 0;   // where a data cluster starts in the file
    };

    // Where the disk's `cluster` is kept, from its L1 and L2 entries.
    Fault place(uint64_t cluster, Place& found) const {
        const uint8_t* bytes = nullptr;
        if (Fault fault = tables.entry(*file, l1Offset + (cluster >> l2Bits) * 8, 8, bytes); fault != Fault::none) {
            return fault;
        }
        const uint64_t l2Table = bigEndian(bytes, 8) & (version1 ? ~uint64_t{0} : placeBits);
        found = Place{};
        if (l2Table == 0) return Fault::none;
        if (!version1 && (l2Table & (clusterSize - 1)) != 0) return Fault::generalFailure;
        const uint64_t index = cluster & ((uint64_t{1} << l2Bits) - 1);
        if (Fault fault = tables.entry(*file, l2Table + index * 8, 8, bytes); fault != Fault::none) return fault;
        found.entry = bigEndian(bytes, 8);
        if (version1) {
            found.kind = (found.entry >> 63) != 0 ? Kind::compressed : found.entry != 0 ? Kind::data : Kind::backing;
            found.host = found.entry;
            return Fault::none;
        }
        const uint64_t host = found.entry & placeBits;
        if ((found.entry & compressedFlag) != 0) {
            found.kind = Kind::compressed;
        } else if ((found.entry & zeroFlag) != 0) {
            found.kind = Kind::zeros;
        } else if (host != 0) {
            if ((host & (clusterSize - 1)) != 0) return Fault::generalFailure;
            found.kind = Kind::data;
            found.host = host;
        }
        return Fault::none;
    }

    // Part of the compressed cluster of L2 entry `entry`: a whole one is inflated where it is
    // wanted; for a part, the last cluster inflated is kept, as reads of a sector at a time come
    // to the same cluster many times over.
    Fault fromCompressed(uint64_t entry, uint64_t within, uint8_t* buffer, size_t count) const {
        if (count == clusterSize) return inflateCluster(entry, buffer);
        if (!inflatedValid || entry != inflatedEntry) {
            cluster.resize(clusterSize);
            inflatedValid = false;
            if (Fault fault = inflateCluster(entry, cluster.data()); fault != Fault::none) return fault;
            inflatedValid = true;
            inflatedEntry = entry;
        }
        std::memcpy(buffer, cluster.data() + within, count);
        return Fault::none;
    }

    // The data of a compressed cluster: from its byte offset, the sectors the entry counts (an
    // upper bound that may reach past the file's end) or in version 1 the bytes, inflated into a
    // whole cluster.
    Fault inflateCluster(uint64_t entry, uint8_t* target) const {
        const unsigned placeWidth = version1 ? 63 - clusterBits : 62 - (clusterBits - 8);
        const uint64_t start = entry & ((uint64_t{1} << placeWidth) - 1);
        const uint64_t counted = (entry >> placeWidth) & ((uint64_t{1} << (version1 ? clusterBits : clusterBits - 8)) - 1);
        if (start >= file->size()) return Fault::sectorNotFound;
        // A writer keeps a cluster compressed only when that makes it smaller: no more is read.
        const uint64_t length = std::min({version1 ? counted : (counted + 1) * 512 - (start & 511),
                                          file->size() - start, clusterSize + 1024});
        size_t produced = 0;
        if (Fault fault = inflater.inflate(*file, start, length, target, clusterSize, produced); fault != Fault::none) {
            return fault;
        }
        return produced == clusterSize ? Fault::none : Fault::readFault;
    }

    std::unique_ptr<ByteSource> file;
    std::unique_ptr<ByteSource> backing;
    bool version1;
    uint64_t diskSize;
    unsigned clusterBits;
    uint64_t clusterSize;
    unsigned l2Bits;
    uint64_t l1Offset;
    mutable TableCache tables;
    mutable std::vector<uint8_t> cluster;
    mutable Inflater inflater{Deflate::raw};
    mutable bool inflatedValid = false;
    mutable uint64_t inflatedEntry = 0;
};

// The format a backing file is recorded in, as QEMU names it; an absent name leaves it to the file's bytes.
Fault backingFormat(const ByteSource& file, uint64_t extensions, uint64_t clusterSize, const ByteSource& parent,
                    Format& format) {
    uint64_t at = extensions;
    uint8_t field[8];
    while (at + 8 <= clusterSize) {
        if (Fault fault = file.read(at, field, 8); fault != Fault::none) return fault;
        const uint32_t type = static_cast<uint32_t>(bigEndian(field, 4));
        const uint32_t length = static_cast<uint32_t>(bigEndian(field + 4, 4));
        if (type == 0) break;
        if (type == backingFormatExtension) {
            if (length > 32 || at + 8 + length > clusterSize) return Fault::unknownMedia;
            std::string name(length, '\0');
            if (Fault fault = file.read(at + 8, reinterpret_cast<uint8_t*>(name.data()), length); fault != Fault::none) {
                return fault;
            }
            static const struct {
                const char* name;
                Format format;
            } known[] = {{"raw", Format::raw},   {"qcow2", Format::qcow2}, {"vmdk", Format::vmdk},
                         {"vpc", Format::vhd},   {"vdi", Format::vdi}};
            for (const auto& k : known) {
                if (name == k.name) {
                    format = k.format;
                    return Fault::none;
                }
            }
            return Fault::unknownMedia;
        }
        at += 8 + (uint64_t{length} + 7) / 8 * 8;
    }
    return detectFormat(parent, format);
}

}  // namespace

bool isQcow2(const FileEnds& ends) { return ends.count >= 4 && bigEndian(ends.head.data(), 4) == 0x514649FB; }

// The fields of a version 1 header, which has no features, extensions or backing format.
Fault version1Layout(const uint8_t* header, Layout& layout) {
    layout.version1 = true;
    layout.diskSize = bigEndian(header + 24, 8);
    layout.clusterBits = header[32];
    layout.l2Bits = header[33];
    layout.l1Offset = bigEndian(header + 40, 8);
    if (layout.clusterBits < 9 || layout.clusterBits > 16 || layout.l2Bits < 6 || layout.l2Bits > 13 ||
        bigEndian(header + 36, 4) != 0 || layout.diskSize > largestDisk) {
        return Fault::unknownMedia;
    }
    return Fault::none;
}

Fault openQcow2(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named,
                std::unique_ptr<ByteSource>& disk) {
    uint8_t header[105] = {};
    // A signature that cannot be read is the read's fault, not another format.
    if (file->size() < 4) return Fault::unknownMedia;
    if (Fault fault = file->read(0, header, 4); fault != Fault::none) return fault;
    if (bigEndian(header, 4) != 0x514649FB) return Fault::unknownMedia;
    if (file->size() < 48) return Fault::sectorNotFound;
    if (Fault fault = file->read(4, header + 4, 44); fault != Fault::none) return fault;
    const uint64_t version = bigEndian(header + 4, 4);
    if (version != 1) {
        if (file->size() < 72) return Fault::sectorNotFound;
        if (Fault fault = file->read(48, header + 48, 24); fault != Fault::none) return fault;
    }
    Layout layout;
    uint64_t l1Entries = 0;
    uint64_t headerLength = 72;
    if (version == 1) {
        if (Fault fault = version1Layout(header, layout); fault != Fault::none) return fault;
        l1Entries = ~uint64_t{0};
    } else if (version == 2 || version == 3) {
        layout.clusterBits = static_cast<unsigned>(std::min<uint64_t>(bigEndian(header + 20, 4), 99));
        layout.l2Bits = layout.clusterBits - 3;
        layout.diskSize = bigEndian(header + 24, 8);
        l1Entries = bigEndian(header + 36, 4);
        layout.l1Offset = bigEndian(header + 40, 8);
        if (layout.clusterBits < 9 || layout.clusterBits > 21 || layout.diskSize > largestDisk ||
            bigEndian(header + 32, 4) != 0) {  // encrypted
            return Fault::unknownMedia;
        }
    } else {
        return Fault::unknownMedia;
    }
    const uint64_t clusterSize = uint64_t{1} << layout.clusterBits;
    if (version == 3) {
        if (file->size() < 104) return Fault::sectorNotFound;
        if (Fault fault = file->read(72, header + 72, 32); fault != Fault::none) return fault;
        const uint64_t features = bigEndian(header + 72, 8);
        headerLength = bigEndian(header + 100, 4);
        if ((features & ~featuresRead) != 0 || headerLength < 104 || headerLength > clusterSize) {
            return Fault::unknownMedia;
        }
        if (headerLength > 104) {
            if (Fault fault = file->read(104, header + 104, 1); fault != Fault::none) return fault;
        }
        if (header[104] != 0) return Fault::unknownMedia;  // zstd
    }

    const uint64_t l2Reach = clusterSize << layout.l2Bits;  // the bytes one L2 table maps
    const uint64_t needed = (layout.diskSize + l2Reach - 1) / l2Reach;
    if (l1Entries < needed || (!layout.version1 && (layout.l1Offset & (clusterSize - 1)) != 0)) {
        return Fault::unknownMedia;
    }
    if (needed * 8 > file->size() || layout.l1Offset > file->size() - needed * 8) return Fault::sectorNotFound;

    std::unique_ptr<ByteSource> backing;
    const uint64_t nameOffset = bigEndian(header + 8, 8);
    const uint64_t nameLength = bigEndian(header + 16, 4);
    if (nameOffset != 0 && nameLength != 0) {
        if (nameLength > longestBackingName || (!layout.version1 && nameOffset > clusterSize)) {
            return Fault::unknownMedia;
        }
        std::string name(nameLength, '\0');
        if (Fault fault = file->read(nameOffset, reinterpret_cast<uint8_t*>(name.data()), nameLength);
            fault != Fault::none) {
            return fault;
        }
        if (level + 1 > longestChain) return Fault::unknownMedia;
        std::unique_ptr<ByteSource> parent;
        if (Fault fault = named.openParent(level, name, parent); fault != Fault::none) return fault;
        Format format = Format::raw;
        const Fault found = layout.version1 ? detectFormat(*parent, format)
                                            : backingFormat(*file, headerLength, clusterSize, *parent, format);
        if (found != Fault::none) return found;
        if (Fault fault = openContainer(format, std::move(parent), level + 1, named, backing); fault != Fault::none) {
            return fault;
        }
    }
    disk = std::make_unique<Qcow2Disk>(std::move(file), std::move(backing), layout);
    return Fault::none;
}

}  // namespace disks
