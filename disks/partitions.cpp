// The MBR, its extended partition's chain of logical drives, and which of them hold FAT.
#include "disks/partitions.h"

#include <optional>
#include <set>

#include "disks/byteOrder.h"

namespace disks {

namespace {

constexpr size_t sectorBytes = 512;  // the MBR counts in 512-byte sectors
constexpr size_t tableOffset = 0x1BE;

bool isFat(uint8_t type) { return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C || type == 0x0E; }
bool isExtended(uint8_t type) { return type == 0x05 || type == 0x0F; }

bool hasSignature(const uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

struct TableEntry {
    uint8_t type;
    uint32_t start;  // in sectors, relative to the table's base
    uint32_t size;
};

TableEntry entryOf(const uint8_t* sector, int index) {
    const uint8_t* entry = sector + tableOffset + 16 * index;
    return {entry[4], littleEndian32(entry + 8), littleEndian32(entry + 12)};
}

}  // namespace

Fault findFatVolume(const ByteSource& disk, unsigned number, uint64_t& offset) {
    uint8_t sector[sectorBytes];
    const Fault first = disk.read(0, sector, sizeof sector);
    if (first != Fault::none) return first;
    // A boot sector with a plausible sector size makes the disk one volume; its other fields are
    // checked when it is mounted.
    const unsigned size = littleEndian16(sector + 0x0B);
    if ((sector[0] == 0xEB || sector[0] == 0xE9) && size >= 512 && size <= 4096 && (size & (size - 1)) == 0) {
        if (number != 1) return Fault::unknownMedia;
        offset = 0;
        return Fault::none;
    }
    if (!hasSignature(sector)) return Fault::unknownMedia;

    unsigned counted = 0;
    TableEntry extended{0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const TableEntry entry = entryOf(sector, i);
        if (isFat(entry.type) && entry.size != 0) {
            if (++counted == number) {
                offset = uint64_t{entry.start} * sectorBytes;
                return Fault::none;
            }
        } else if (isExtended(entry.type) && extended.type == 0) {
            extended = entry;
        }
    }
    if (extended.type == 0) return Fault::unknownMedia;

    // Each link of the chain: a logical drive relative to its own table, and the next table
    // relative to the extended partition. A chain that comes back to a table ends there.
    std::set<uint32_t> seen;
    uint32_t table = extended.start;
    while (seen.insert(table).second) {
        const Fault read = disk.read(uint64_t{table} * sectorBytes, sector, sizeof sector);
        if (read != Fault::none) return read;
        if (!hasSignature(sector)) break;
        // Its logical drive and the link to the next table, wherever they stand in it.
        std::optional<TableEntry> logical;
        std::optional<TableEntry> next;
        for (int i = 0; i < 4; ++i) {
            const TableEntry entry = entryOf(sector, i);
            if (!logical && isFat(entry.type) && entry.size != 0) logical = entry;
            if (!next && isExtended(entry.type) && entry.start != 0) next = entry;
        }
        if (logical && ++counted == number) {
            offset = (uint64_t{table} + logical->start) * sectorBytes;
            return Fault::none;
        }
        if (!next) break;
        table = extended.start + next->start;
    }
    return Fault::unknownMedia;
}

}  // namespace disks
