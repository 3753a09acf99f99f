#include "disks/vmdk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disks/byteOrder.h"
#include "disks/containers.h"
#include "disks/inflate.h"
#include "disks/tableCache.h"
#include "disks/vmdkDescriptor.h"

namespace disks {
namespace {

constexpr uint32_t sparseMagic = 0x564D444B;  // "KDMV"
constexpr uint64_t directoryAtEnd = ~uint64_t{0};
constexpr uint32_t footerMarker = 3;
constexpr uint32_t newlineTestFlag = 1, zeroGrainFlag = 4, compressedFlag = 1 << 16, markersFlag = 1 << 17;
constexpr uint64_t largestGrain = 2048;           // sectors
constexpr uint64_t largestTable = 65536;          // entries
constexpr uint64_t largestCapacity = uint64_t{1} << 47;  // sectors
constexpr uint64_t longestDescriptor = 1 << 20;

// Where a sparse extent keeps its grains.
struct Sparse {
    uint64_t capacity = 0;      // sectors
    uint64_t grainSectors = 0;
    uint64_t tableEntries = 0;  // per grain table
    uint64_t directory = 0;     // byte offset of the grain directory
    uint64_t descriptor = 0, descriptorSectors = 0;
    bool compressed = false, markers = false, zeroGrains = false;
};

Fault sparseHeader(const ByteSource& file, const uint8_t* header, bool footer, Sparse& sparse) {
    if (littleEndian(header, 4) != sparseMagic) return Fault::unknownMedia;
    const uint64_t version = littleEndian(header + 4, 4);
    const uint64_t flags = littleEndian(header + 8, 4);
    sparse.capacity = littleEndian(header + 12, 8);
    sparse.grainSectors = littleEndian(header + 20, 8);
    sparse.descriptor = littleEndian(header + 28, 8);
    sparse.descriptorSectors = littleEndian(header + 36, 8);
    sparse.tableEntries = littleEndian(header + 44, 4);
    const uint64_t directory = littleEndian(header + 56, 8);
    sparse.compressed = (flags & compressedFlag) != 0;
    sparse.markers = (flags & markersFlag) != 0;
    sparse.zeroGrains = (flags & zeroGrainFlag) != 0;
    // Line ends a transfer as text would have changed.
    if ((flags & newlineTestFlag) != 0 && std::memcmp(header + 73, "\n \r\n", 4) != 0) return Fault::unknownMedia;
    if (version < 1 || version > 3 || sparse.capacity > largestCapacity || sparse.grainSectors == 0 ||
        sparse.grainSectors > largestGrain || (sparse.grainSectors & (sparse.grainSectors - 1)) != 0 ||
        sparse.tableEntries == 0 || sparse.tableEntries > largestTable) {
        return Fault::unknownMedia;
    }
    if (sparse.compressed && littleEndian(header + 77, 2) != 1) return Fault::unknownMedia;  // deflate only
    if (directory == directoryAtEnd) {
        // A stream-optimized file written in one pass keeps its directory's place in a footer: a
        // footer marker, a copy of the header, and the end-of-stream marker, a sector each.
        if (footer) return Fault::unknownMedia;
        if (file.size() < 1536) return Fault::sectorNotFound;
        uint8_t tail[1536];
        if (Fault fault = file.read(file.size() - 1536, tail, 1536); fault != Fault::none) return fault;
        // The end-of-stream marker counts no sectors and is of type 0.
        if (littleEndian(tail + 12, 4) != footerMarker || littleEndian(tail + 1024, 8) != 0 ||
            littleEndian(tail + 1024 + 8, 8) != 0) {
            return Fault::unknownMedia;
        }
        return sparseHeader(file, tail + 512, true, sparse);
    }
    const uint64_t reach = sparse.grainSectors * sparse.tableEntries;
    const uint64_t tables = (sparse.capacity + reach - 1) / reach;
    if (directory > file.size() / 512 || tables * 4 > file.size() - directory * 512) return Fault::sectorNotFound;
    sparse.directory = directory * 512;
    return Fault::none;
}

struct Extent {
    enum class Kind : uint8_t { flat, sparse, zero };
    Kind kind = Kind::flat;
    uint64_t start = 0;   // the disk's byte it starts at
    uint64_t length = 0;  // bytes
    uint64_t offset = 0;  // where a flat extent starts in its file
    const ByteSource* file = nullptr;
    Sparse sparse;
};

class VmdkDisk final : public ByteSource {
public:
    std::vector<std::unique_ptr<ByteSource>> files;  // the extents' files, each once
    std::vector<std::string> names;                  // the names they were opened by
    std::vector<Extent> extents;
    std::unique_ptr<ByteSource> parent;
    uint64_t diskSize = 0;

    uint64_t size() const override { return diskSize; }

    Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > diskSize || count > diskSize - offset) return Fault::sectorNotFound;
        if (count == 0) return Fault::none;
        auto extent = std::upper_bound(extents.begin(), extents.end(), offset,
                                       [](uint64_t at, const Extent& e) { return at < e.start; }) - 1;
        while (count > 0) {
            const uint64_t within = offset - extent->start;
            const size_t part = static_cast<size_t>(std::min<uint64_t>(count, extent->length - within));
            Fault fault = Fault::none;
            switch (extent->kind) {
                case Extent::Kind::flat: fault = extent->file->read(extent->offset + within, buffer, part); break;
                case Extent::Kind::zero: std::memset(buffer, 0, part); break;
                case Extent::Kind::sparse: fault = fromSparse(*extent, within, buffer, part); break;
            }
            if (fault != Fault::none) return fault;
            offset += part;
            buffer += part;
            count -= part;
            ++extent;
        }
        return Fault::none;
    }

private:
    enum class Kind : uint8_t { parent, zeros, data, compressed };
    struct Place {
        Kind kind = Kind::parent;
        uint64_t host = 0;  // where the grain (or its marker) starts in the file
    };

    Fault place(const Extent& extent, uint64_t grain, Place& found) const {
        const Sparse& sparse = extent.sparse;
        found = Place{};
        const uint8_t* bytes = nullptr;
        const uint64_t directoryEntry = sparse.directory + grain / sparse.tableEntries * 4;
        if (Fault fault = tables.entry(*extent.file, directoryEntry, 4, bytes); fault != Fault::none) return fault;
        const uint64_t table = littleEndian(bytes, 4);
        if (table == 0) return Fault::none;
        const uint64_t tableEntry = table * 512 + grain % sparse.tableEntries * 4;
        if (Fault fault = tables.entry(*extent.file, tableEntry, 4, bytes); fault != Fault::none) return fault;
        const uint64_t sector = littleEndian(bytes, 4);
        if (sector == 0) return Fault::none;
        if (sector == 1 && sparse.zeroGrains) {
            found.kind = Kind::zeros;
        } else {
            found.kind = sparse.compressed ? Kind::compressed : Kind::data;
            found.host = sector * 512;
        }
        return Fault::none;
    }

    Fault fromSparse(const Extent& extent, uint64_t offset, uint8_t* buffer, size_t count) const {
        const uint64_t grainBytes = extent.sparse.grainSectors * 512;
        while (count > 0) {
            const uint64_t grain = offset / grainBytes;
            const uint64_t within = offset % grainBytes;
            Place first;
            if (Fault fault = place(extent, grain, first); fault != Fault::none) return fault;
            size_t run = static_cast<size_t>(std::min<uint64_t>(count, grainBytes - within));
            // Following grains of the same kind, data ones next in the file, in one piece.
            for (uint64_t next = 1; run < count && first.kind != Kind::compressed; ++next) {
                Place following;
                if (Fault fault = place(extent, grain + next, following); fault != Fault::none) return fault;
                if (following.kind != first.kind) break;
                if (first.kind == Kind::data && following.host != first.host + next * grainBytes) break;
                run += static_cast<size_t>(std::min<uint64_t>(count - run, grainBytes));
            }
            Fault fault = Fault::none;
            switch (first.kind) {
                case Kind::data: fault = extent.file->read(first.host + within, buffer, run); break;
                case Kind::zeros: std::memset(buffer, 0, run); break;
                case Kind::parent: fault = readParentOrZeros(parent.get(), extent.start + offset, buffer, run); break;
                case Kind::compressed: fault = fromCompressed(extent, grain, first.host, within, buffer, run); break;
            }
            if (fault != Fault::none) return fault;
            offset += run;
            buffer += run;
            count -= run;
        }
        return Fault::none;
    }

    // Part of a deflated grain: a whole one is inflated where it is wanted; for a part, the last
    // grain inflated is kept.
    Fault fromCompressed(const Extent& extent, uint64_t grain, uint64_t host, uint64_t within, uint8_t* buffer,
                         size_t count) const {
        const uint64_t grainBytes = extent.sparse.grainSectors * 512;
        if (count == grainBytes) return inflateGrain(extent, grain, host, buffer);
        if (inflatedFile != extent.file || inflatedHost != host || grainBuffer.size() != grainBytes) {
            grainBuffer.resize(grainBytes);
            inflatedFile = nullptr;
            if (Fault fault = inflateGrain(extent, grain, host, grainBuffer.data()); fault != Fault::none) return fault;
            inflatedFile = extent.file;
            inflatedHost = host;
        }
        std::memcpy(buffer, grainBuffer.data() + within, count);
        return Fault::none;
    }

    // A deflated grain at `host`, after its marker (the grain's first sector and the count of
    // bytes that follow) when the extent has markers.
    Fault inflateGrain(const Extent& extent, uint64_t grain, uint64_t host, uint8_t* target) const {
        const uint64_t grainBytes = extent.sparse.grainSectors * 512;
        const ByteSource& file = *extent.file;
        if (host >= file.size()) return Fault::sectorNotFound;
        // Deflate makes incompressible data a little longer, never this much.
        const uint64_t longest = grainBytes + grainBytes / 2 + 1024;
        uint64_t start = host;
        uint64_t length = std::min(file.size() - host, longest);
        if (extent.sparse.markers) {
            uint8_t marker[12];
            if (Fault fault = file.read(host, marker, 12); fault != Fault::none) return fault;
            length = littleEndian(marker + 8, 4);
            if (littleEndian(marker, 8) != grain * extent.sparse.grainSectors || length == 0 || length > longest) {
                return Fault::readFault;
            }
            start = host + 12;
        }
        // The last grain of an extent may hold only the sectors up to its end.
        const uint64_t needed = std::min(grainBytes, extent.length - grain * grainBytes);
        size_t produced = 0;
        if (Fault fault = inflater.inflate(file, start, length, target, grainBytes, produced); fault != Fault::none) {
            return fault;
        }
        if (produced < needed) return Fault::readFault;
        std::memset(target + produced, 0, grainBytes - produced);
        return Fault::none;
    }

    mutable TableCache tables;
    mutable std::vector<uint8_t> grainBuffer;
    mutable Inflater inflater{Deflate::zlib};
    mutable const ByteSource* inflatedFile = nullptr;
    mutable uint64_t inflatedHost = 0;
};

Fault readText(const ByteSource& file, uint64_t offset, uint64_t length, std::string& text) {
    if (length > longestDescriptor) return Fault::unknownMedia;
    text.assign(length, '\0');
    if (Fault fault = file.read(offset, reinterpret_cast<uint8_t*>(text.data()), length); fault != Fault::none) {
        return fault;
    }
    text.resize(std::min(text.size(), text.find('\0')));  // the descriptor's sectors are padded with zeros
    return Fault::none;
}

// An extent file's place in the disk's list, opened once however often the descriptor names it.
Fault extentFile(VmdkDisk& disk, unsigned level, NamedFiles& named, const std::string& name, const ByteSource*& file) {
    for (size_t i = 0; i < disk.names.size(); ++i) {
        if (disk.names[i] == name) {
            file = disk.files[i].get();
            return Fault::none;
        }
    }
    std::unique_ptr<ByteSource> opened;
    if (Fault fault = named.openExtent(level, name, opened); fault != Fault::none) return fault;
    file = opened.get();
    disk.files.push_back(std::move(opened));
    disk.names.push_back(name);
    return Fault::none;
}

Fault sparseOf(const ByteSource& file, Sparse& sparse) {
    uint8_t header[512];
    if (file.size() < 4) return Fault::unknownMedia;
    if (Fault fault = file.read(0, header, 4); fault != Fault::none) return fault;
    if (littleEndian(header, 4) != sparseMagic) return Fault::unknownMedia;
    if (file.size() < 512) return Fault::sectorNotFound;
    if (Fault fault = file.read(0, header, 512); fault != Fault::none) return fault;
    return sparseHeader(file, header, false, sparse);
}

Fault openDisk(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named, std::unique_ptr<ByteSource>& disk,
               uint32_t& cid) {
    auto vmdk = std::make_unique<VmdkDisk>();
    VmdkDescriptor descriptor;
    std::string text;
    Sparse sparse;
    const Fault isSparse = sparseOf(*file, sparse);
    if (isSparse == Fault::none) {
        // The descriptor kept inside names the file itself as the one extent: the file in hand is
        // read, never one found by that name.
        if (sparse.descriptor != 0 && sparse.descriptorSectors != 0) {
            if (sparse.descriptorSectors > longestDescriptor / 512) return Fault::unknownMedia;
            if (Fault fault = readText(*file, sparse.descriptor * 512, sparse.descriptorSectors * 512, text);
                fault != Fault::none) {
                return fault;
            }
        }
        if (!text.empty()) {
            if (Fault fault = parseVmdkDescriptor(text, descriptor); fault != Fault::none) return fault;
        }
        Extent extent;
        extent.kind = Extent::Kind::sparse;
        extent.length = sparse.capacity * 512;
        extent.file = file.get();
        extent.sparse = sparse;
        vmdk->extents.push_back(extent);
        vmdk->files.push_back(std::move(file));
        vmdk->names.emplace_back();
    } else {
        if (isSparse != Fault::unknownMedia) return isSparse;
        if (Fault fault = readText(*file, 0, file->size(), text); fault != Fault::none) return fault;
        if (!looksLikeVmdkDescriptor(text)) return Fault::unknownMedia;
        if (Fault fault = parseVmdkDescriptor(text, descriptor); fault != Fault::none) return fault;
        uint64_t start = 0;
        for (const VmdkExtentLine& line : descriptor.extents) {
            Extent extent;
            extent.start = start;
            extent.length = line.sectors * 512;
            if (line.kind == VmdkExtentLine::Kind::zero) {
                extent.kind = Extent::Kind::zero;
            } else {
                if (Fault fault = extentFile(*vmdk, level, named, line.name, extent.file); fault != Fault::none) {
                    return fault;
                }
                if (line.kind == VmdkExtentLine::Kind::flat) {
                    extent.offset = line.offset * 512;
                } else {
                    extent.kind = Extent::Kind::sparse;
                    if (Fault fault = sparseOf(*extent.file, extent.sparse); fault != Fault::none) return fault;
                    if (extent.sparse.capacity < line.sectors) return Fault::unknownMedia;
                }
            }
            start += extent.length;
            if (start > largestCapacity * 512) return Fault::unknownMedia;
            if (extent.length != 0) vmdk->extents.push_back(extent);
        }
    }
    for (const Extent& extent : vmdk->extents) vmdk->diskSize = extent.start + extent.length;

    if (descriptor.parentCid != VmdkDescriptor::noParent) {
        if (descriptor.parentName.empty() || level + 1 > longestChain) return Fault::unknownMedia;
        std::unique_ptr<ByteSource> parentFile;
        if (Fault fault = named.openParent(level, descriptor.parentName, parentFile); fault != Fault::none) return fault;
        FileEnds ends;
        if (Fault fault = ends.readFrom(*parentFile); fault != Fault::none) return fault;
        if (!isVmdk(ends)) return Fault::unknownMedia;
        uint32_t parentCid = 0;
        if (Fault fault = openDisk(std::move(parentFile), level + 1, named, vmdk->parent, parentCid);
            fault != Fault::none) {
            return fault;
        }
        if (parentCid != descriptor.parentCid) return Fault::unknownMedia;
    }
    cid = descriptor.cid;
    disk = std::move(vmdk);
    return Fault::none;
}

}  // namespace

bool isVmdk(const FileEnds& ends) {
    const size_t length = std::min<size_t>(ends.count, 21);
    if (length >= 4 && littleEndian(ends.head.data(), 4) == sparseMagic) return true;
    return looksLikeVmdkDescriptor(std::string_view(reinterpret_cast<const char*>(ends.head.data()), length));
}

Fault openVmdk(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named,
               std::unique_ptr<ByteSource>& disk) {
    uint32_t cid = 0;
    return openDisk(std::move(file), level, named, disk, cid);
}

}  // namespace disks
