// VHD: differencing disks over their parents, found by the locators and checked by id, and the
// corrupt files: every damage ends in a refusal, never in other bytes.
#include <gtest/gtest.h>

#include "differencingDisks.h"
#include "formatFixtures.h"

namespace {

// A parent VHD made by qemu-img from a FAT disk, and that disk changed: a file added, one deleted.
struct Family {
    Scratch work;
    std::vector<uint8_t> parent, parentDisk, changed;
    Family() {
        makeRawDisk(work, "raw.img", 8192, "-F 16 -s 2");
        tool("qemu-img convert -O vpc -o subformat=dynamic '" + (work / "raw.img") + "' '" + (work / "parent.vhd") + "'");
        parent = fileBytes(work / "parent.vhd");
        parentDisk = fileBytes(work / "raw.img");
        parentDisk.resize(differencing::vhdSize(parent), 0);
        makeRawDisk(work, "other.img", 64, "-F 12", 2);
        tool("cp '" + (work / "raw.img") + "' '" + (work / "changed.img") + "' && mcopy -i '" + (work / "changed.img") +
             "' '" + (work / "other.img") + "' ::NEW.BIN && mdel -i '" + (work / "changed.img") + "' ::COPY.BIN");
        changed = fileBytes(work / "changed.img");
        changed.resize(parentDisk.size(), 0);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const { writeFile(work / name, bytes); }
};

TEST(Vhd, DifferencingDiskTakesEachSectorFromWhereItsBitmapSays) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Family family;
    family.write("child.vhd", differencing::vhdChild(family.parent, family.parentDisk, family.changed,
                                                     {".\\parent.vhd", "C:\\vms\\parent.vhd"}));
    FolderFiles named(family.work.path);
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(openDisk(family.work / "child.vhd", named, disk), disks::Fault::none);
    expectSameBytes(*disk, family.changed);
    EXPECT_EQ(named.asked, std::vector<std::string>{".\\parent.vhd"});

    // A grandchild over it, its parent named by the absolute locator alone.
    std::vector<uint8_t> again = family.changed;
    std::fill(again.begin() + 3 * 1024 * 1024 + 512, again.begin() + 3 * 1024 * 1024 + 4096, 0x5A);
    family.write("grandchild.vhd", differencing::vhdChild(fileBytes(family.work / "child.vhd"), family.changed, again,
                                                          {".\\gone.vhd", "C:\\vms\\child.vhd", 0x43}));
    FolderFiles chain(family.work.path);
    ASSERT_EQ(openDisk(family.work / "grandchild.vhd", chain, disk), disks::Fault::none);
    expectSameBytes(*disk, again);
    EXPECT_EQ(chain.asked, (std::vector<std::string>{".\\gone.vhd", "C:\\vms\\child.vhd", ".\\parent.vhd"}));
}

struct ParentCase {
    const char* name;
    disks::Fault expected;
};

void PrintTo(const ParentCase& c, std::ostream* out) { *out << c.name; }

class VhdParents : public ::testing::TestWithParam<ParentCase> {};

TEST_P(VhdParents, AParentNotTheRecordedOneIsRefused) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Family family;
    const std::string name = GetParam().name;
    differencing::VhdChild child{".\\parent.vhd", "C:\\parent.vhd"};
    if (name == "Missing") std::filesystem::remove(family.work / "parent.vhd");
    // The same disk converted once more: the same bytes under another unique id.
    if (name == "Wrong") tool("qemu-img convert -O vpc '" + (family.work / "raw.img") + "' '" + (family.work / "parent.vhd") + "'");
    if (name == "Loop") child = {".\\child.vhd", "C:\\child.vhd", 0x42, true};
    family.write("child.vhd", differencing::vhdChild(family.parent, family.parentDisk, family.changed, child));
    FolderFiles named(family.work.path);
    std::unique_ptr<disks::ByteSource> disk;
    EXPECT_EQ(openDisk(family.work / "child.vhd", named, disk), GetParam().expected);
    if (name == "Loop") {
        EXPECT_EQ(named.asked.size(), disks::longestChain);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, VhdParents,
                         ::testing::Values(ParentCase{"Missing", disks::Fault::notReady},
                                           ParentCase{"Wrong", disks::Fault::unknownMedia},
                                           ParentCase{"Loop", disks::Fault::unknownMedia}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage to a dynamic VHD: where in the file, what is put there, and the refusal it must give at
// open or at the first read of the disk.
struct Damage {
    const char* name;
    bool fromEnd;  // the place counts back from the footer's start
    size_t at;
    uint32_t value;  // written big-endian over four bytes, or added to one byte when `add`
    bool add;
    bool fixChecksums;  // the footer's and the header's made right again
    disks::Fault expected;
    bool overFooter = false;  // the value written is the end footer's place, in bytes
};

void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

class VhdDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(VhdDamage, EndsInItsRefusal) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Family family;
    const Damage& damage = GetParam();
    std::vector<uint8_t> bytes = family.parent;
    const size_t at = damage.fromEnd ? bytes.size() - 512 + damage.at : damage.at;
    if (damage.overFooter) {
        differencing::putBig(bytes, at, bytes.size() - 512, 4);
    } else if (damage.add) {
        bytes[at] = static_cast<uint8_t>(bytes[at] + damage.value);
    } else {
        differencing::putBig(bytes, at, damage.value, 4);
    }
    if (damage.fixChecksums) {
        differencing::vhdChecksum(bytes, 512, 1024, 36);
        differencing::vhdChecksum(bytes, bytes.size() - 512, 512, 64);
    }
    FolderFiles named(family.work.path);
    std::unique_ptr<disks::ByteSource> disk;
    disks::Fault fault = openBytes(bytes, named, disk);
    if (fault == disks::Fault::none) {
        std::vector<uint8_t> whole(disk->size());
        fault = disk->read(0, whole.data(), whole.size());
    }
    EXPECT_EQ(fault, damage.expected);
}

// qemu-img puts the dynamic header at 512 and the table at 1536.
INSTANTIATE_TEST_SUITE_P(
    Corrupt, VhdDamage,
    ::testing::Values(Damage{"FooterChecksumOffByOne", true, 67, 1, true, false, disks::Fault::unknownMedia},
                      Damage{"HeaderChecksumOffByOne", false, 512 + 39, 1, true, false, disks::Fault::unknownMedia},
                      Damage{"DiskTypeUnknown", true, 60, 7, false, true, disks::Fault::unknownMedia},
                      Damage{"BlockSizeNotAPowerOfTwo", false, 512 + 32, 0x00300000, false, true, disks::Fault::unknownMedia},
                      Damage{"TableTooShortForTheDisk", false, 512 + 28, 2, false, true, disks::Fault::unknownMedia},
                      Damage{"TableEntryPastTheEnd", false, 1536, 0x00F00000, false, false, disks::Fault::sectorNotFound},
                      Damage{"TableOnTheFooter", false, 512 + 20, 0, false, true, disks::Fault::sectorNotFound, true},
                      Damage{"TablePastTheEnd", false, 512 + 20, 0x40000000, false, true, disks::Fault::sectorNotFound},
                      Damage{"HeaderPastTheEnd", true, 20, 0x40000000, false, true, disks::Fault::sectorNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vhd, ACutFileGivesItsBytesOrARefusal) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    Family family;
    family.write("child.vhd", differencing::vhdChild(family.parent, family.parentDisk, family.changed,
                                                     {".\\parent.vhd", "C:\\parent.vhd"}));
    tool("qemu-img convert -O vpc -o subformat=fixed '" + (family.work / "raw.img") + "' '" + (family.work / "fixed.vhd") + "'");
    struct File {
        const char* name;
        const std::vector<uint8_t>& disk;
    };
    for (const File& file : {File{"parent.vhd", family.parentDisk}, File{"child.vhd", family.changed},
                             File{"fixed.vhd", family.parentDisk}}) {
        const std::vector<uint8_t> whole = fileBytes(family.work / file.name);
        size_t refusedAtOpen = 0, refusedReads = 0;
        for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 29 + 511) {
            std::unique_ptr<disks::ByteSource> disk;
            FolderFiles named(family.work.path);
            auto bytes = std::make_unique<MemoryBytes>(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
            const disks::Fault fault = disks::openContainer(disks::Format::vhd, std::move(bytes), 0, named, disk);
            if (fault != disks::Fault::none) {
                EXPECT_TRUE(fault == disks::Fault::unknownMedia || fault == disks::Fault::sectorNotFound) << cut;
                ++refusedAtOpen;
                continue;
            }
            refusedReads += expectBytesOrFault(*disk, file.disk);
        }
        EXPECT_GT(refusedAtOpen + refusedReads, 20u) << file.name;
    }
}

}  // namespace
