// Every container format read against the raw disk it was made from, by the tools that make it;
// and a disk of 2 TiB opened and read with a few KiB of its tables.
#include <gtest/gtest.h>

#include "formatFixtures.h"

namespace {

struct Made {
    const char* name;
    bool floppy;           // a 1.44 MB floppy rather than an 8 MiB FAT16 disk
    const char* command;   // makes OUT from RAW
    disks::Format format;  // found by its bytes
};

void PrintTo(const Made& made, std::ostream* out) { *out << made.name; }

class MadeByTools : public ::testing::TestWithParam<Made> {};

TEST_P(MadeByTools, ReadsTheBytesOfItsRawDisk) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    const Made& made = GetParam();
    Scratch work;
    if (made.floppy) {
        makeRawDisk(work, "raw.img", 1440, "-f 2 -s 1 -r 224 -M 0xF0");
    } else {
        makeRawDisk(work, "raw.img", 8192, "-F 16 -s 2");
    }
    std::string command = made.command;
    command.replace(command.find("RAW"), 3, work / "raw.img");
    command.replace(command.find("OUT"), 3, work / "disk");
    tool(command);
    auto file = std::make_unique<FileBytes>(work / "disk");
    disks::Format format;
    ASSERT_EQ(disks::detectFormat(*file, format), disks::Fault::none);
    EXPECT_EQ(format, made.format);
    FolderFiles named(work.path);
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(disks::openContainer(format, std::move(file), 0, named, disk), disks::Fault::none);
    expectSameBytes(*disk, fileBytes(work / "raw.img"));
    EXPECT_TRUE(named.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MadeByTools,
    ::testing::Values(Made{"VhdFixed", false, "qemu-img convert -O vpc -o subformat=fixed RAW OUT", disks::Format::vhd},
                      Made{"VhdDynamic", false, "qemu-img convert -O vpc -o subformat=dynamic RAW OUT", disks::Format::vhd},
                      Made{"VdiStatic", false, "qemu-img convert -O vdi -o static=on RAW OUT", disks::Format::vdi},
                      Made{"VdiDynamic", false, "qemu-img convert -O vdi -o static=off RAW OUT", disks::Format::vdi},
                      Made{"ImageDisk", true, "dsktrans -otype imd RAW OUT", disks::Format::imd}),
    [](const auto& info) { return std::string(info.param.name); });

// The file's bytes read, counted: what opening and reading a disk costs in table reads.
class CountedBytes : public FileBytes {
public:
    using FileBytes::FileBytes;
    disks::Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        bytesRead += count;
        return FileBytes::read(offset, buffer, count);
    }
    mutable uint64_t bytesRead = 0;
};

TEST(LargeDisks, OpenAndReadWithAFewPagesOfTheirTables) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Scratch work;
    // Tables of 4 MiB (VHD, 2 MiB blocks) and 8 MiB (VDI, 1 MiB blocks).
    tool("qemu-img create -f vpc -o subformat=dynamic,force_size=on '" + (work / "big.vhd") + "' 2040G");
    tool("qemu-img create -f vdi '" + (work / "big.vdi") + "' 2T");
    for (const char* name : {"big.vhd", "big.vdi"}) {
        auto file = std::make_unique<CountedBytes>(work / name);
        CountedBytes& counted = *file;
        disks::Format format;
        ASSERT_EQ(disks::detectFormat(*file, format), disks::Fault::none);
        FolderFiles named(work.path);
        std::unique_ptr<disks::ByteSource> disk;
        ASSERT_EQ(disks::openContainer(format, std::move(file), 0, named, disk), disks::Fault::none) << name;
        EXPECT_GE(disk->size(), 2040ull << 30);
        std::vector<uint8_t> sector(512, 0xAA);
        for (uint64_t offset = 0; offset < disk->size(); offset += disk->size() / 7) {
            ASSERT_EQ(disk->read(offset / 512 * 512, sector.data(), 512), disks::Fault::none) << name << " " << offset;
            EXPECT_EQ(sector, std::vector<uint8_t>(512, 0));
        }
        EXPECT_LT(counted.bytesRead, 128u * 1024) << name;
    }
}

}  // namespace
