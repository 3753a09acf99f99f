// The boot sector as DOS reads it: the kind of FAT from the number of clusters alone, at the very
// counts where it changes, and every field that would make no volume refused before it is used.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disks/fatDirectory.h"
#include "disks/fatVolume.h"

namespace {

using disks::FatLayout;
using disks::layoutFromBootSector;
using disks::paddedNameOf;

void putWord(std::vector<uint8_t>& sector, size_t at, uint32_t value) {
    sector[at] = static_cast<uint8_t>(value);
    sector[at + 1] = static_cast<uint8_t>(value >> 8);
}

void putDoubleWord(std::vector<uint8_t>& sector, size_t at, uint32_t value) {
    putWord(sector, at, value & 0xFFFF);
    putWord(sector, at + 2, value >> 16);
}

// A boot sector of 512-byte sectors, one per cluster, one reserved sector and two FATs just
// large enough for `clusters` clusters; a fixed root of 512 entries, or none for FAT32's fields.
std::vector<uint8_t> bootSector(uint32_t clusters, bool fat32Fields) {
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 0xEB;
    sector[1] = 0x3C;
    sector[2] = 0x90;
    putWord(sector, 0x0B, 512);
    sector[0x0D] = 1;
    putWord(sector, 0x0E, 1);
    sector[0x10] = 2;
    sector[0x15] = 0xF8;
    const uint32_t rootEntries = fat32Fields ? 0 : 512;
    const uint32_t bits = fat32Fields ? 32 : clusters < 4085 ? 12 : 16;
    const uint32_t fatSectors = ((clusters + 2) * bits / 8 + 511) / 512 + 1;
    const uint32_t total = 1 + 2 * fatSectors + rootEntries * 32 / 512 + clusters;
    putWord(sector, 0x11, rootEntries);
    if (fat32Fields) {
        putDoubleWord(sector, 0x24, fatSectors);
        putDoubleWord(sector, 0x2C, 2);
    } else {
        putWord(sector, 0x16, fatSectors);
    }
    if (total < 0x10000) {
        putWord(sector, 0x13, total);
    } else {
        putDoubleWord(sector, 0x20, total);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

TEST(FatBootSector, TheKindOfFatFollowsTheNumberOfClusters) {
    struct Row {
        uint32_t clusters;
        bool fat32Fields;
        int fatBits;  // 0: no volume
    };
    for (const Row& row : {Row{1, false, 12}, Row{4084, false, 12}, Row{4085, false, 16}, Row{65524, false, 16},
                           Row{65525, true, 32}, Row{200000, true, 32},
                           // FAT32's fields on too few clusters: a FAT16 without a root
                           Row{65524, true, 0},
                           // a fixed root on clusters enough for FAT32
                           Row{65525, false, 0}}) {
        SCOPED_TRACE(std::to_string(row.clusters) + (row.fat32Fields ? " with FAT32's fields" : ""));
        FatLayout layout;
        const bool volume = layoutFromBootSector(bootSector(row.clusters, row.fat32Fields).data(), layout);
        EXPECT_EQ(volume ? layout.fatBits : 0, row.fatBits);
        if (volume) {
            EXPECT_EQ(layout.clusterCount, row.clusters);
        }
    }
}

TEST(FatBootSector, FieldsThatMakeNoVolume) {
    struct Row {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    const Row rows[] = {
        {"no jump", [](std::vector<uint8_t>& s) { s[0] = 0; }},
        {"sectors of 100 bytes", [](std::vector<uint8_t>& s) { putWord(s, 0x0B, 100); }},
        {"sectors of 8 KiB", [](std::vector<uint8_t>& s) { putWord(s, 0x0B, 8192); }},
        {"no sectors per cluster", [](std::vector<uint8_t>& s) { s[0x0D] = 0; }},
        {"three sectors per cluster", [](std::vector<uint8_t>& s) { s[0x0D] = 3; }},
        {"no reserved sector", [](std::vector<uint8_t>& s) { putWord(s, 0x0E, 0); }},
        {"no FAT", [](std::vector<uint8_t>& s) { s[0x10] = 0; }},
        {"no root entries", [](std::vector<uint8_t>& s) { putWord(s, 0x11, 0); }},
        {"no sectors", [](std::vector<uint8_t>& s) { putWord(s, 0x13, 0); }},
        {"an unknown media byte", [](std::vector<uint8_t>& s) { s[0x15] = 0x12; }},
        {"media byte F5h, between F0h and F8h", [](std::vector<uint8_t>& s) { s[0x15] = 0xF5; }},
        {"FATs of no sectors", [](std::vector<uint8_t>& s) { putWord(s, 0x16, 0); }},
        {"a FAT too small", [](std::vector<uint8_t>& s) { putWord(s, 0x16, 1); }},
        {"no room for data", [](std::vector<uint8_t>& s) { putWord(s, 0x13, 40); }},
    };
    FatLayout layout;
    ASSERT_TRUE(layoutFromBootSector(bootSector(3000, false).data(), layout));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<uint8_t> sector = bootSector(3000, false);
        row.change(sector);
        EXPECT_FALSE(layoutFromBootSector(sector.data(), layout));
    }
    std::vector<uint8_t> fat32 = bootSector(70000, true);
    putDoubleWord(fat32, 0x2C, 70002);  // a root cluster past the last
    EXPECT_FALSE(layoutFromBootSector(fat32.data(), layout));
    fat32 = bootSector(70000, true);
    putWord(fat32, 0x28, 0x80 | 2);  // mirroring off, the FAT in use one that is not there
    EXPECT_FALSE(layoutFromBootSector(fat32.data(), layout));
}

// The 8.3 entry a name part stands for: blank padded, and nothing for what no entry can hold.
TEST(FatNames, PaddedEntryNames) {
    struct Row {
        const char* dosName;
        const char* padded;
    };
    for (const Row& row : {Row{"IBMBIO.COM", "IBMBIO  COM"}, Row{"COMMAND.COM", "COMMAND COM"},
                           Row{"ORIG", "ORIG       "}, Row{"A.B", "A       B  "}, Row{"ABCDEFGH.XYZ", "ABCDEFGHXYZ"},
                           Row{".PROFILE", ""}, Row{"A.B.C", ""}}) {
        EXPECT_EQ(paddedNameOf(row.dosName), row.padded) << row.dosName;
    }
}

}  // namespace
