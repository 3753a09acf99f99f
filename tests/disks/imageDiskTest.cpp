// ImageDisk: tracks of small files written here, each showing one rule of the format, and the
// corrupt files.
#include <gtest/gtest.h>

#include "formatFixtures.h"

namespace {

constexpr uint8_t withCylinderMap = 0x80, withHeadMap = 0x40;

// One track: its header, its numbering map (and the other maps the head byte's flags ask for),
// and a record per sector: its type, then 512 bytes of `fill` or, for types 2, 4, 6, 8, one.
struct TrackBytes {
    uint8_t cylinder, head;
    std::vector<uint8_t> numbers, types;
    uint8_t sizeCode = 2;
};

std::vector<uint8_t> imd(const std::vector<TrackBytes>& tracks) {
    const std::string header = "IMD 1.18: 25/12/2026 10:00:00\r\nmade by a test\x1A";
    std::vector<uint8_t> file(header.begin(), header.end());
    for (const TrackBytes& track : tracks) {
        const uint8_t count = static_cast<uint8_t>(track.numbers.size());
        file.insert(file.end(), {5, track.cylinder, track.head, count, track.sizeCode});
        file.insert(file.end(), track.numbers.begin(), track.numbers.end());
        if ((track.head & withCylinderMap) != 0) file.insert(file.end(), count, track.cylinder);
        if ((track.head & withHeadMap) != 0) file.insert(file.end(), count, static_cast<uint8_t>(track.head & 1));
        for (size_t i = 0; i < count; ++i) {
            const uint8_t type = track.types[i];
            file.push_back(type);
            // A sector's bytes tell its place: its cylinder, head and number.
            const uint8_t fill = static_cast<uint8_t>(track.cylinder * 16 + (track.head & 1) * 8 + track.numbers[i]);
            if (type == 0) continue;
            if (type % 2 == 0) {
                file.push_back(fill);
            } else {
                file.insert(file.end(), 512, fill);
            }
        }
    }
    return file;
}

uint8_t sectorFill(int cylinder, int head, int number) { return static_cast<uint8_t>(cylinder * 16 + head * 8 + number); }

TEST(ImageDisk, SectorsComeInCylinderHeadAndNumberOrder) {
    // Interleaved numbers, the tracks out of order, maps of cylinders and heads, repeated bytes.
    const std::vector<uint8_t> file = imd({
        {1, 0 | withCylinderMap | withHeadMap, {1, 3, 2}, {1, 2, 3}},
        {0, 1, {2, 1, 3}, {4, 1, 1}},
        {0, 0, {3, 1, 2}, {1, 1, 2}},
    });
    FolderFiles named("/nonexistent");
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(openBytes(file, named, disk), disks::Fault::none);
    ASSERT_EQ(disk->size(), 9u * 512);
    std::vector<uint8_t> bytes(disk->size());
    ASSERT_EQ(disk->read(0, bytes.data(), bytes.size()), disks::Fault::none);
    const int order[][3] = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 1, 1}, {0, 1, 2}, {0, 1, 3}, {1, 0, 1}, {1, 0, 2}, {1, 0, 3}};
    for (size_t sector = 0; sector < 9; ++sector) {
        const uint8_t fill = sectorFill(order[sector][0], order[sector][1], order[sector][2]);
        EXPECT_EQ(std::count(bytes.begin() + sector * 512, bytes.begin() + (sector + 1) * 512, fill), 512) << sector;
    }
    // A piece across sectors, starting inside one.
    ASSERT_EQ(disk->read(700, bytes.data(), 1000), disks::Fault::none);
    EXPECT_EQ(bytes[0], sectorFill(0, 0, 2));
    EXPECT_EQ(bytes[999], sectorFill(0, 1, 1));
}

TEST(ImageDisk, MissingAndBadSectorsAreRefusedWhenRead) {
    // Sector 2 unavailable, 3 read with an error, 4 repeated and read with an error, 5 deleted.
    const std::vector<uint8_t> file = imd({{0, 0, {1, 2, 3, 4, 5, 6}, {1, 0, 5, 6, 3, 7}}});
    FolderFiles named("/nonexistent");
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(openBytes(file, named, disk), disks::Fault::none);
    const disks::Fault expected[] = {disks::Fault::none,      disks::Fault::sectorNotFound, disks::Fault::readFault,
                                     disks::Fault::readFault, disks::Fault::none,           disks::Fault::readFault};
    std::vector<uint8_t> sector(512);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(disk->read(i * 512, sector.data(), 512), expected[i]) << i;
    EXPECT_EQ(disk->read(0, sector.data(), 512 + 1), disks::Fault::sectorNotFound);
}

struct Damage {
    const char* name;
    std::vector<uint8_t> file;
    disks::Fault expected;
};

void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

class ImageDiskDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(ImageDiskDamage, IsRefusedAtOpen) {
    auto file = std::make_unique<MemoryBytes>(GetParam().file);
    FolderFiles named("/nonexistent");
    std::unique_ptr<disks::ByteSource> disk;
    EXPECT_EQ(disks::openContainer(disks::Format::imd, std::move(file), 0, named, disk), GetParam().expected);
}

std::vector<uint8_t> cut(const std::vector<uint8_t>& file, size_t less) {
    return std::vector<uint8_t>(file.begin(), file.end() - static_cast<std::ptrdiff_t>(less));
}

std::vector<uint8_t> changed(std::vector<uint8_t> file, size_t fromEnd, uint8_t value) {
    file[file.size() - fromEnd] = value;
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Corrupt, ImageDiskDamage,
    ::testing::Values(
        Damage{"SectorsOf1024Bytes", imd({{0, 0, {1}, {2}, 3}}), disks::Fault::unknownMedia},
        Damage{"SectorsOfSizesInATable", imd({{0, 0, {1}, {2}, 0xFF}}), disks::Fault::unknownMedia},
        Damage{"RecordOfTypeNine", changed(imd({{0, 0, {1}, {2}}}), 2, 9), disks::Fault::unknownMedia},
        Damage{"ModeSix", changed(imd({{0, 0, {}, {}}}), 5, 6), disks::Fault::unknownMedia},
        Damage{"HeadTwo", imd({{0, 2, {1}, {2}}}), disks::Fault::unknownMedia},
        Damage{"SameTrackTwice", imd({{0, 0, {1}, {2}}, {0, 0, {2}, {2}}}), disks::Fault::unknownMedia},
        Damage{"SameSectorTwice", imd({{0, 0, {1, 1}, {2, 2}}}), disks::Fault::unknownMedia},
        Damage{"CutInASector", cut(imd({{0, 0, {1}, {1}}}), 100), disks::Fault::sectorNotFound},
        Damage{"CutInATrackHeader", cut(imd({{0, 0, {1}, {2}}}), 5), disks::Fault::sectorNotFound},
        Damage{"CommentNeverEnds", std::vector<uint8_t>{'I', 'M', 'D', ' ', '1'}, disks::Fault::sectorNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDisk, ACutFileIsRefusedOrGivesItsWholeTracks) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Scratch work;
    makeRawDisk(work, "raw.img", 360, "-f 2 -s 2 -r 112 -M 0xFD");
    tool("dsktrans -otype imd '" + (work / "raw.img") + "' '" + (work / "disk.imd") + "'");
    const std::vector<uint8_t> whole = fileBytes(work / "disk.imd"), raw = fileBytes(work / "raw.img");
    FolderFiles named(work.path);
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(openBytes(whole, named, disk), disks::Fault::none);
    expectSameBytes(*disk, raw);
    for (size_t cut = 0; cut < whole.size(); cut += 97) {
        auto bytes = std::make_unique<MemoryBytes>(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
        const disks::Fault fault = disks::openContainer(disks::Format::imd, std::move(bytes), 0, named, disk);
        if (fault != disks::Fault::none) {
            EXPECT_TRUE(fault == disks::Fault::unknownMedia || fault == disks::Fault::sectorNotFound) << cut;
            continue;
        }
        // Cut between tracks: the tracks before the cut, each as it was.
        ASSERT_LE(disk->size(), raw.size());
        expectSameBytes(*disk, std::vector<uint8_t>(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(disk->size())));
    }
}

}  // namespace
