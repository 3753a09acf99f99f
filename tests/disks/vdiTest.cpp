// VDI: a differencing disk read only over the parent the user names, and the corrupt files.
#include <gtest/gtest.h>

#include "differencingDisks.h"
#include "formatFixtures.h"

namespace {

// A dynamic VDI made by qemu-img from a FAT disk, and that disk changed: a file added and one
// block of it all zeros, as a zero block keeps it.
struct Family {
    Scratch work;
    std::vector<uint8_t> parent, parentDisk, changed;
    Family() {
        makeRawDisk(work, "raw.img", 8192, "-F 16 -s 2");
        tool("qemu-img convert -O vdi '" + (work / "raw.img") + "' '" + (work / "parent.vdi") + "'");
        parent = fileBytes(work / "parent.vdi");
        parentDisk = fileBytes(work / "raw.img");
        makeRawDisk(work, "other.img", 64, "-F 12", 2);
        tool("cp '" + (work / "raw.img") + "' '" + (work / "changed.img") + "' && mcopy -i '" + (work / "changed.img") +
             "' '" + (work / "other.img") + "' ::NEW.BIN");
        changed = fileBytes(work / "changed.img");
        std::fill(changed.begin() + 2 * 1024 * 1024, changed.begin() + 3 * 1024 * 1024, 0);
        writeFile(work / "child.vdi", differencing::vdiChild(parent, parentDisk, changed, 0x42));
    }
};

TEST(Vdi, DifferencingDiskReadsOverTheParentNamedForIt) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Family family;
    ChainFiles named(family.work.path, {"parent.vdi"});
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(openDisk(family.work / "child.vdi", named, disk), disks::Fault::none);
    expectSameBytes(*disk, family.changed);
}

struct ParentCase {
    const char* name;
    std::vector<std::string> chain;
    disks::Fault expected;
};

void PrintTo(const ParentCase& c, std::ostream* out) { *out << c.name; }

class VdiParents : public ::testing::TestWithParam<ParentCase> {};

TEST_P(VdiParents, AreRefusedUnlessNamedAndRecorded) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Family family;
    // The same disk converted once more: its bytes under another id.
    tool("qemu-img convert -O vdi '" + (family.work / "raw.img") + "' '" + (family.work / "other.vdi") + "'");
    ChainFiles named(family.work.path, GetParam().chain);
    std::unique_ptr<disks::ByteSource> disk;
    EXPECT_EQ(openDisk(family.work / "child.vdi", named, disk), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Chains, VdiParents,
                         ::testing::Values(ParentCase{"NoneNamed", {}, disks::Fault::unknownMedia},
                                           ParentCase{"Missing", {"gone.vdi"}, disks::Fault::notReady},
                                           ParentCase{"Wrong", {"other.vdi"}, disks::Fault::unknownMedia},
                                           ParentCase{"NotAVdi", {"raw.img"}, disks::Fault::unknownMedia},
                                           ParentCase{"Itself", {"child.vdi"}, disks::Fault::unknownMedia}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage to a dynamic VDI made by qemu-img (its block map at 512, data at 1024): the four bytes
// written at a place, little-endian, and the refusal at open or at the first read of the disk.
struct Damage {
    const char* name;
    size_t at;
    uint32_t value;
    disks::Fault expected;
};

void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

class VdiDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(VdiDamage, EndsInItsRefusal) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Family family;
    std::vector<uint8_t> bytes = family.parent;
    differencing::putLittle(bytes, GetParam().at, GetParam().value, 4);
    auto file = std::make_unique<MemoryBytes>(bytes);
    FolderFiles named(family.work.path);
    std::unique_ptr<disks::ByteSource> disk;
    disks::Fault fault = disks::openContainer(disks::Format::vdi, std::move(file), 0, named, disk);
    if (fault == disks::Fault::none) {
        std::vector<uint8_t> whole(disk->size());
        fault = disk->read(0, whole.data(), whole.size());
    }
    EXPECT_EQ(fault, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Corrupt, VdiDamage,
    ::testing::Values(Damage{"Signature", 64, 0xBEDA1070, disks::Fault::unknownMedia},
                      Damage{"VersionTwo", 68, 0x00020000, disks::Fault::unknownMedia},
                      Damage{"UndoDisk", 76, 3, disks::Fault::unknownMedia},
                      Damage{"BlockSizeZero", 376, 0, disks::Fault::unknownMedia},
                      Damage{"MapTooShortForTheDisk", 384, 3, disks::Fault::unknownMedia},
                      Damage{"MapEntryPastTheEnd", 512, 0x00100000, disks::Fault::sectorNotFound},
                      Damage{"MapPastTheEnd", 340, 0x40000000, disks::Fault::sectorNotFound},
                      Damage{"DataPastTheEnd", 344, 0x40000000, disks::Fault::sectorNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vdi, ACutFileGivesItsBytesOrARefusal) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Family family;
    tool("qemu-img convert -O vdi -o static=on '" + (family.work / "raw.img") + "' '" + (family.work / "static.vdi") + "'");
    for (const char* name : {"parent.vdi", "static.vdi", "child.vdi"}) {
        const std::vector<uint8_t> whole = fileBytes(family.work / name);
        const std::vector<uint8_t>& expected = std::string(name) == "child.vdi" ? family.changed : family.parentDisk;
        size_t refused = 0;
        for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 29 + 511) {
            ChainFiles named(family.work.path, {"parent.vdi"});
            std::unique_ptr<disks::ByteSource> disk;
            auto bytes = std::make_unique<MemoryBytes>(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
            const disks::Fault fault = disks::openContainer(disks::Format::vdi, std::move(bytes), 0, named, disk);
            if (fault != disks::Fault::none) {
                ++refused;
                continue;
            }
            refused += expectBytesOrFault(*disk, expected);
        }
        EXPECT_GT(refused, 20u) << name;
    }
}

}  // namespace
