#include "disks/vhd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "disks/containers.h"
#include "disks/byteOrder.h"
#include "disks/tableCache.h"

namespace disks {

namespace {

constexpr size_t footerSize = 512;
constexpr size_t headerSize = 1024;
constexpr uint64_t sectorSize = 512;
constexpr uint32_t fixedDisk = 2, dynamicDisk = 3, differencingDisk = 4;
constexpr uint32_t unallocated = 0xFFFFFFFF;
constexpr uint32_t locatorLimit = 64 * 1024;  // a path longer than this is no path a host wrote
using UniqueId = std::array<uint8_t, 16>;

// Both structures carry the one's complement of the sum of their bytes, the field itself left out.
bool checksumHolds(const uint8_t* bytes, size_t count, size_t field) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i < field || i >= field + 4) sum += bytes[i];
    }
    return static_cast<uint32_t>(~sum) == bigEndian(bytes + field, 4);
}

struct Footer {
    uint64_t dataOffset = 0;  // the dynamic header's place
    uint64_t diskSize = 0;
    uint32_t type = 0;
    UniqueId id{};
    uint64_t dataEnd = 0;  // where the bytes the footer does not cover end
};

// A footer's bytes at `offset`, and whether they begin with its cookie; a read that fails is a fault.
Fault readCookie(const ByteSource& file, uint64_t offset, std::array<uint8_t, footerSize>& bytes, bool& found) {
    const Fault fault = file.read(offset, bytes.data(), footerSize);
    found = fault == Fault::none && std::memcmp(bytes.data(), "conectix", 8) == 0;
    return fault;
}

// The footer at the file's end; when the end holds none (a cut dynamic disk), the copy at its start.
Fault readFooter(const ByteSource& file, Footer& footer) {
    std::array<uint8_t, footerSize> bytes{};
    if (file.size() < footerSize) return Fault::unknownMedia;
    footer.dataEnd = file.size() - footerSize;
    bool found;
    if (const Fault fault = readCookie(file, file.size() - footerSize, bytes, found); fault != Fault::none) return fault;
    if (!found) {
        if (const Fault fault = readCookie(file, 0, bytes, found); fault != Fault::none) return fault;
        if (!found) return Fault::unknownMedia;
        footer.dataEnd = file.size();
    }
    if (!checksumHolds(bytes.data(), footerSize, 64) || bigEndian(bytes.data() + 12, 2) != 1) return Fault::unknownMedia;
    footer.dataOffset = bigEndian(bytes.data() + 16, 8);
    footer.diskSize = bigEndian(bytes.data() + 48, 8);
    footer.type = static_cast<uint32_t>(bigEndian(bytes.data() + 60, 4));
    std::memcpy(footer.id.data(), bytes.data() + 68, footer.id.size());
    if (footer.type != fixedDisk && footer.type != dynamicDisk && footer.type != differencingDisk) {
        return Fault::unknownMedia;
    }
    // A copy at the start, read as the only footer, is a fixed disk's data, not a footer.
    if (footer.type == fixedDisk && footer.dataEnd == file.size()) return Fault::unknownMedia;
    return Fault::none;
}

// A fixed disk: its sectors, in the file before the footer.
class FixedDisk : public ByteSource {
public:
    FixedDisk(std::unique_ptr<ByteSource> file, const Footer& footer) : file(std::move(file)), footer(footer) {}
    uint64_t size() const override { return footer.diskSize; }
    Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > footer.diskSize || count > footer.diskSize - offset) return Fault::sectorNotFound;
        if (offset + count > footer.dataEnd) return Fault::sectorNotFound;
        return file->read(offset, buffer, count);
    }

private:
    std::unique_ptr<ByteSource> file;
    Footer footer;
};

struct DynamicHeader {
    uint64_t tableOffset = 0;
    uint32_t tableEntries = 0;
    uint32_t blockSize = 0;
    UniqueId parentId{};
    std::array<uint8_t, headerSize> bytes{};
};

Fault readHeader(const ByteSource& file, const Footer& footer, DynamicHeader& header) {
    if (footer.dataOffset > footer.dataEnd || headerSize > footer.dataEnd - footer.dataOffset) {
        return Fault::sectorNotFound;
    }
    if (const Fault fault = file.read(footer.dataOffset, header.bytes.data(), headerSize); fault != Fault::none) {
        return fault;
    }
    const uint8_t* bytes = header.bytes.data();
    if (std::memcmp(bytes, "cxsparse", 8) != 0 || !checksumHolds(bytes, headerSize, 36)) return Fault::unknownMedia;
    if (bigEndian(bytes + 24, 2) != 1) return Fault::unknownMedia;
    header.tableOffset = bigEndian(bytes + 16, 8);
    header.tableEntries = static_cast<uint32_t>(bigEndian(bytes + 28, 4));
    header.blockSize = static_cast<uint32_t>(bigEndian(bytes + 32, 4));
    std::memcpy(header.parentId.data(), bytes + 40, header.parentId.size());
    // A block is whole sectors, a power of two of them; the table must cover the disk.
    const uint32_t size = header.blockSize;
    if (size < sectorSize || (size & (size - 1)) != 0) return Fault::unknownMedia;
    if (footer.diskSize > uint64_t{header.tableEntries} * size) return Fault::unknownMedia;
    return Fault::none;
}

// UTF-16 as a locator or the header records a name, in UTF-8 for the host; ends at a NUL.
std::string fromUtf16(const uint8_t* bytes, size_t count, bool big) {
    std::string name;
    for (size_t i = 0; i + 1 < count; i += 2) {
        uint32_t unit = static_cast<uint32_t>(big ? bigEndian(bytes + i, 2) : littleEndian(bytes + i, 2));
        if (unit == 0) break;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < count) {
            const uint32_t low = static_cast<uint32_t>(big ? bigEndian(bytes + i + 2, 2) : littleEndian(bytes + i + 2, 2));
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (unit < 0x80) {
            name += static_cast<char>(unit);
        } else if (unit < 0x800) {
            name += static_cast<char>(0xC0 | unit >> 6);
            name += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            name += static_cast<char>(0xE0 | unit >> 12);
            name += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            name += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            name += static_cast<char>(0xF0 | unit >> 18);
            name += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
            name += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            name += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return name;
}

// The parent's file, as Virtual PC finds it: by the relative name of a W2ru locator, then by the
// W2ku one; the header's own name of it only where no locator names one.
Fault findParentFile(const ByteSource& file, const Footer& footer, const DynamicHeader& header, unsigned level,
                     NamedFiles& named, std::unique_ptr<ByteSource>& parent) {
    bool namedAny = false;
    for (const char* code : {"W2ru", "W2ku"}) {
        for (size_t entry = 0; entry < 8; ++entry) {
            const uint8_t* locator = header.bytes.data() + 576 + entry * 24;
            if (std::memcmp(locator, code, 4) != 0) continue;
            const uint32_t length = static_cast<uint32_t>(bigEndian(locator + 8, 4));
            const uint64_t offset = bigEndian(locator + 16, 8);
            if (length > locatorLimit) return Fault::unknownMedia;
            if (offset > footer.dataEnd || length > footer.dataEnd - offset) return Fault::sectorNotFound;
            std::vector<uint8_t> bytes(length);
            if (const Fault fault = file.read(offset, bytes.data(), length); fault != Fault::none) return fault;
            const std::string name = fromUtf16(bytes.data(), length, false);
            if (name.empty()) continue;
            namedAny = true;
            const Fault fault = named.openParent(level, name, parent);
            if (fault != Fault::notReady) return fault;
        }
    }
    if (namedAny) return Fault::notReady;
    const std::string name = fromUtf16(header.bytes.data() + 64, 512, true);
    if (name.empty()) return Fault::notReady;
    return named.openParent(level, name, parent);
}

// The parent disk of a differencing disk: the disk whose unique id the child records, no other.
Fault openParentDisk(const ByteSource& file, const Footer& footer, const DynamicHeader& header, unsigned level,
                     NamedFiles& named, std::unique_ptr<ByteSource>& disk) {
    if (level + 1 > longestChain) return Fault::unknownMedia;
    std::unique_ptr<ByteSource> parent;
    if (const Fault fault = findParentFile(file, footer, header, level, named, parent); fault != Fault::none) {
        return fault;
    }
    // A parent whose footer cannot be read is the read's fault; one that is no VHD, or another
    // disk, is the wrong parent.
    Footer parentFooter;
    if (const Fault fault = readFooter(*parent, parentFooter); fault != Fault::none) return fault;
    if (parentFooter.id != header.parentId) return Fault::unknownMedia;
    if (const Fault fault = openVhd(std::move(parent), level + 1, named, disk); fault != Fault::none) return fault;
    return disk->size() == footer.diskSize ? Fault::none : Fault::unknownMedia;
}

// A dynamic or differencing disk: each block's place from the table, read a page at a time.
class SparseDisk : public ByteSource {
public:
    SparseDisk(std::unique_ptr<ByteSource> file, const Footer& footer, const DynamicHeader& header,
               std::unique_ptr<ByteSource> parent)
        : file(std::move(file)), footer(footer), header(header), parent(std::move(parent)),
          bitmapBytes((header.blockSize / sectorSize / 8 + sectorSize - 1) / sectorSize * sectorSize) {}
    uint64_t size() const override { return footer.diskSize; }

    Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > footer.diskSize || count > footer.diskSize - offset) return Fault::sectorNotFound;
        while (count > 0) {
            const uint64_t block = offset / header.blockSize;
            const uint64_t within = offset % header.blockSize;
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, header.blockSize - within));
            if (const Fault fault = readInBlock(block, within, buffer, piece); fault != Fault::none) return fault;
            offset += piece;
            buffer += piece;
            count -= piece;
        }
        return Fault::none;
    }

private:
    Fault readInBlock(uint64_t block, uint64_t within, uint8_t* buffer, size_t count) const {
        // The table, and a block's bitmap, must lie in the file before its footer.
        if (header.tableOffset > footer.dataEnd || block * 4 + 4 > footer.dataEnd - header.tableOffset) {
            return Fault::sectorNotFound;
        }
        uint8_t entry[4];
        if (const Fault fault = tables.read(*file, header.tableOffset + block * 4, entry, 4); fault != Fault::none) return fault;
        const uint32_t sector = static_cast<uint32_t>(bigEndian(entry, 4));
        const uint64_t diskOffset = block * header.blockSize + within;
        if (sector == unallocated) {
            if (parent) return parent->read(diskOffset, buffer, count);
            std::memset(buffer, 0, count);
            return Fault::none;
        }
        const uint64_t bitmap = uint64_t{sector} * sectorSize;
        const uint64_t data = bitmap + bitmapBytes;
        if (!parent) return fromFile(data + within, buffer, count);
        if (data > footer.dataEnd) return Fault::sectorNotFound;
        // Runs of sectors that the bitmap gives to the same disk, each read in one piece.
        while (count > 0) {
            bool here = false;
            if (const Fault fault = bit(bitmap, within / sectorSize, here); fault != Fault::none) return fault;
            size_t run = static_cast<size_t>(std::min<uint64_t>(count, sectorSize - within % sectorSize));
            while (run < count) {
                bool next = false;
                if (const Fault fault = bit(bitmap, (within + run) / sectorSize, next); fault != Fault::none) return fault;
                if (next != here) break;
                run = static_cast<size_t>(std::min<uint64_t>(count, run + sectorSize));
            }
            const Fault fault = here ? fromFile(data + within, buffer, run)
                                     : parent->read(block * header.blockSize + within, buffer, run);
            if (fault != Fault::none) return fault;
            within += run;
            buffer += run;
            count -= run;
        }
        return Fault::none;
    }

    // Bit 7 of a bitmap's first byte stands for the block's first sector.
    Fault bit(uint64_t bitmap, uint64_t sector, bool& set) const {
        uint8_t byte = 0;
        if (const Fault fault = tables.read(*file, bitmap + sector / 8, &byte, 1); fault != Fault::none) return fault;
        set = (byte >> (7 - sector % 8) & 1) != 0;
        return Fault::none;
    }

    Fault fromFile(uint64_t offset, uint8_t* buffer, size_t count) const {
        if (offset > footer.dataEnd || count > footer.dataEnd - offset) return Fault::sectorNotFound;
        return file->read(offset, buffer, count);
    }

    std::unique_ptr<ByteSource> file;
    Footer footer;
    DynamicHeader header;
    std::unique_ptr<ByteSource> parent;
    mutable TableCache tables;
    uint64_t bitmapBytes;
};

}  // namespace

bool isVhd(const FileEnds& ends) {
    static_assert(FileEnds::most == footerSize);
    return ends.count == footerSize &&
           (std::memcmp(ends.tail.data(), "conectix", 8) == 0 || std::memcmp(ends.head.data(), "conectix", 8) == 0);
}

Fault openVhd(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named, std::unique_ptr<ByteSource>& disk) {
    if (level > longestChain) return Fault::unknownMedia;
    Footer footer;
    if (const Fault fault = readFooter(*file, footer); fault != Fault::none) return fault;
    if (footer.type == fixedDisk) {
        disk = std::make_unique<FixedDisk>(std::move(file), footer);
        return Fault::none;
    }
    DynamicHeader header;
    if (const Fault fault = readHeader(*file, footer, header); fault != Fault::none) return fault;
    std::unique_ptr<ByteSource> parent;
    if (footer.type == differencingDisk) {
        if (const Fault fault = openParentDisk(*file, footer, header, level, named, parent); fault != Fault::none) {
            return fault;
        }
    }
    disk = std::make_unique<SparseDisk>(std::move(file), footer, header, std::move(parent));
    return Fault::none;
}

}  // namespace disks
