// The container formats found by their bytes, never by a file's name.
#include <gtest/gtest.h>

#include "byteSources.h"
#include "disks/containers.h"

namespace {

TEST(Containers, BytesWithNoSignatureAreARawDiskOfTheirOwn) {
    std::vector<uint8_t> sectors(1024, 0xF6);
    auto file = std::make_unique<MemoryBytes>(sectors);
    disks::Format format;
    ASSERT_EQ(disks::detectFormat(*file, format), disks::Fault::none);
    EXPECT_EQ(format, disks::Format::raw);
    FolderFiles named("/nonexistent");
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(disks::openContainer(format, std::move(file), 0, named, disk), disks::Fault::none);
    std::vector<uint8_t> read(512);
    ASSERT_EQ(disk->read(512, read.data(), 512), disks::Fault::none);
    EXPECT_EQ(read, std::vector<uint8_t>(512, 0xF6));
    EXPECT_EQ(disk->read(1000, read.data(), 100), disks::Fault::sectorNotFound);
}

}  // namespace
