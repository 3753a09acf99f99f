// The partition table in memory: which FAT partition a number names, the primary ones in table
// order, then the logical drives down the extended partition's chain of tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byteSources.h"
#include "disks/partitions.h"

namespace {

struct Entry {
    int slot;
    uint8_t type;
    uint32_t start;  // relative as the table's kind says
    uint32_t size;
};

// A disk of `sectors` 512-byte sectors, with a table of `entries` written into sector `at`.
void putTable(std::vector<uint8_t>& disk, uint32_t at, const std::vector<Entry>& entries) {
    uint8_t* sector = disk.data() + size_t{at} * 512;
    for (const Entry& entry : entries) {
        uint8_t* slot = sector + 0x1BE + 16 * entry.slot;
        slot[4] = entry.type;
        for (int i = 0; i < 4; ++i) {
            slot[8 + i] = static_cast<uint8_t>(entry.start >> (8 * i));
            slot[12 + i] = static_cast<uint8_t>(entry.size >> (8 * i));
        }
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// The sector where partition `number` begins, or -1 with the fault.
long long volumeSector(const std::vector<uint8_t>& disk, unsigned number) {
    MemoryBytes bytes(disk);
    uint64_t offset = 0;
    const disks::Fault fault = disks::findFatVolume(bytes, number, offset);
    return fault == disks::Fault::none ? static_cast<long long>(offset / 512) : -static_cast<int>(fault);
}

constexpr long long noPartition = -static_cast<int>(disks::Fault::unknownMedia);

TEST(Partitions, PrimaryFatPartitionsOfEveryType) {
    for (const uint8_t type : {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E}) {
        std::vector<uint8_t> disk(64 * 512);
        putTable(disk, 0, {{0, 0x83, 2, 4}, {1, type, 10, 4}});
        EXPECT_EQ(volumeSector(disk, 1), 10) << std::hex << int{type};
        EXPECT_EQ(volumeSector(disk, 2), noPartition);
    }
}

// Links count from the extended partition's start, each drive from its own table; the drive and
// the link may stand in any slot of a table.
TEST(Partitions, AChainOfLogicalDrives) {
    constexpr uint32_t extended = 100;
    std::vector<uint8_t> disk(400 * 512);
    putTable(disk, 0, {{0, 0x06, 1, 50}, {1, 0x0F, extended, 300}});
    putTable(disk, extended, {{0, 0x01, 3, 20}, {1, 0x05, 40, 30}});
    putTable(disk, extended + 40, {{0, 0x05, 90, 30}, {1, 0x0E, 5, 20}});  // the link first
    putTable(disk, extended + 90, {{2, 0x0B, 7, 20}, {3, 0x05, 150, 30}});
    putTable(disk, extended + 150, {{0, 0x0C, 2, 20}});
    const long long expected[] = {1, extended + 3, extended + 40 + 5, extended + 90 + 7, extended + 150 + 2, noPartition};
    for (unsigned number = 1; number <= 6; ++number) {
        EXPECT_EQ(volumeSector(disk, number), expected[number - 1]) << "partition " << number;
    }
}

TEST(Partitions, ADiskThatIsOneVolume) {
    std::vector<uint8_t> disk(64 * 512);
    disk[0] = 0xEB;
    disk[0x0C] = 2;  // 512-byte sectors
    putTable(disk, 0, {{0, 0x06, 10, 4}});  // a boot sector may look like a table
    EXPECT_EQ(volumeSector(disk, 1), 0);
    EXPECT_EQ(volumeSector(disk, 2), noPartition);
    EXPECT_EQ(volumeSector(disk, 0), noPartition);
}

}  // namespace
