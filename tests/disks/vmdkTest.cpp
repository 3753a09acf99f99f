// VMware's disks made by qemu-img, or described by hand, read as the raw disks they hold, and damaged ones.
#include <algorithm>

#include "qemuImages.h"

namespace {

using namespace qemuImages;

const SameBytesCase sameBytesCases[] = {
    {"MonolithicSparse", "qemu-img convert -O vmdk -o subformat=monolithicSparse disk.img d.vmdk", "d.vmdk"},
    {"StreamOptimized", "qemu-img convert -O vmdk -o subformat=streamOptimized disk.img d.vmdk", "d.vmdk"},
    {"TwoGbMaxExtentSparse", "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse disk.img d.vmdk", "d.vmdk"},
    {"MonolithicFlat", "qemu-img convert -O vmdk -o subformat=monolithicFlat disk.img d.vmdk", "d.vmdk"},
    {"TwoGbMaxExtentFlat", "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentFlat disk.img d.vmdk", "d.vmdk"},
    {"ChildOfASparseDisk",
     "qemu-img convert -O vmdk disk.img base.vmdk && qemu-img create -q -f vmdk -b base.vmdk -F vmdk child.vmdk && "
     "qemu-io -c 'write -P 0xab 1M 64k' -c 'write -P 0xcd 3001k 3k' child.vmdk >/dev/null",
     "child.vmdk", true},
    // Grains written as zeros over the disk's bytes, marked so in their grain table entries.
    {"ZeroedGrains",
     "qemu-img convert -O vmdk -o zeroed_grain=on disk.img d.vmdk && "
     "qemu-io -c 'write -z 0 64k' -c 'write -z 1M 128k' d.vmdk >/dev/null",
     "d.vmdk", true},
    {"ChildOfAChild",
     "qemu-img convert -O vmdk -o subformat=streamOptimized disk.img base.vmdk && "
     "qemu-img create -q -f vmdk -b base.vmdk -F vmdk mid.vmdk && qemu-io -c 'write -P 0xab 1M 64k' mid.vmdk >/dev/null && "
     "qemu-img create -q -f vmdk -b mid.vmdk -F vmdk top.vmdk && qemu-io -c 'write -P 0xcd 1050k 4k' top.vmdk >/dev/null",
     "top.vmdk", true},
    // Extents of two files, one of them from an offset, and one of zeros (which qemu-img reads as
    // another copy of the extent before it: the disk it holds is put together here).
    {"DescriptorOfTwoFilesAndZeros",
     "head -c 2M disk.img >first.bin && printf '# Disk DescriptorFile\\nversion=1\\nCID=12345678\\n"
     "parentCID=ffffffff\\ncreateType=\"monolithicFlat\"\\n\\nRW 4096 FLAT \"first.bin\" 0\\nRW 2048 ZERO\\n"
     "RW 10240 FLAT \"disk.img\" 6144\\n' >d.vmdk && "
     "{ cat first.bin; head -c 1M /dev/zero; tail -c +3145729 disk.img; } >reference.raw",
     "d.vmdk"},
};

class VmdkSameBytes : public ::testing::TestWithParam<SameBytesCase> {};

TEST_P(VmdkSameBytes, AsTheRawDisk) {
    SKIP_WITHOUT_QEMU_TOOLS();
    expectSameBytes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Images, VmdkSameBytes, ::testing::ValuesIn(sameBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The sparse header's fields the damages change.
constexpr size_t lineEndsField = 73, compressionField = 77, directoryField = 56;

// The place of the first grain table entry of the first grain table that holds a grain.
size_t firstGrainEntry(const std::vector<uint8_t>& bytes) {
    const size_t table = littleEndianAt(bytes, littleEndianAt(bytes, directoryField, 8) * 512, 4) * 512;
    for (size_t at = table;; at += 4) {
        if (littleEndianAt(bytes, at, 4) != 0) return at;
    }
}

// The bytes of `from` in the file's text replaced by `to`.
void replaceText(std::vector<uint8_t>& bytes, const std::string& from, const std::string& to) {
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end()) << from;
    std::copy(to.begin(), to.end(), at);
}

std::string textAfter(const std::vector<uint8_t>& bytes, const std::string& key, size_t length) {
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    return std::string(at + static_cast<ptrdiff_t>(key.size()), at + static_cast<ptrdiff_t>(key.size() + length));
}

constexpr const char* sparse = "qemu-img convert -O vmdk disk.img d.vmdk";
constexpr const char* stream = "qemu-img convert -O vmdk -o subformat=streamOptimized disk.img d.vmdk";
constexpr const char* flat = "qemu-img convert -O vmdk -o subformat=monolithicFlat disk.img d.vmdk";
constexpr const char* child =
    "qemu-img convert -O vmdk disk.img base.vmdk && qemu-img create -q -f vmdk -b base.vmdk -F vmdk loop.vmdk";

// A stream written in one pass, as VMware writes it: the header says the grain directory's place
// is in the footer at the end, after the footer marker.
void directoryInTheFooter(std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> tail(1536, 0);
    putLittleEndian(tail, 0, 8, 1);
    putLittleEndian(tail, 12, 4, 3);
    std::copy_n(bytes.begin(), 512, tail.begin() + 512);
    putLittleEndian(bytes, directoryField, 8, ~uint64_t{0});
    bytes.insert(bytes.end(), tail.begin(), tail.end());
}

const DamageCase damageCases[] = {
    {"DirectoryInTheFooterReads", stream, "d.vmdk", directoryInTheFooter, 0},
    {"FooterWithoutItsMarker", stream, "d.vmdk",
     [](std::vector<uint8_t>& bytes) {
         directoryInTheFooter(bytes);
         bytes.at(bytes.size() - 1536 + 12) = 0;
     },
     72},
    {"CutInTheDescriptor", sparse, "d.vmdk", cutTo(0.0002), 57},
    {"CutInTheGrains", sparse, "d.vmdk", cutTo(0.5), 57},
    {"StreamCut", stream, "d.vmdk", cutTo(0.5), 57},
    {"DirectoryEntryPastTheEnd", sparse, "d.vmdk",
     [](std::vector<uint8_t>& bytes) { putLittleEndian(bytes, littleEndianAt(bytes, directoryField, 8) * 512, 4, 0x7FFFFFFF); },
     57},
    {"GrainPastTheEnd", sparse, "d.vmdk",
     [](std::vector<uint8_t>& bytes) { putLittleEndian(bytes, firstGrainEntry(bytes), 4, 0x7FFFFFFF); }, 57},
    {"GrainMarkerOfAnotherSector", stream, "d.vmdk",
     [](std::vector<uint8_t>& bytes) {
         const size_t marker = littleEndianAt(bytes, firstGrainEntry(bytes), 4) * 512;
         putLittleEndian(bytes, marker, 8, littleEndianAt(bytes, marker, 8) + 1);
     },
     57},
    {"GrainGarbled", stream, "d.vmdk",
     [](std::vector<uint8_t>& bytes) {
         const size_t marker = littleEndianAt(bytes, firstGrainEntry(bytes), 4) * 512;
         std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(marker + 12), 64, 0xFF);
     },
     57},
    {"CompressionNotDeflate", stream, "d.vmdk", [](std::vector<uint8_t>& bytes) { bytes.at(compressionField) = 2; }, 72},
    {"LineEndsChangedAsText", sparse, "d.vmdk", [](std::vector<uint8_t>& bytes) { bytes.at(lineEndsField + 2) = '\n'; },
     72},
    {"ExtentMissing", std::string(flat) + " && rm d-flat.vmdk", "d.vmdk", nullptr, 71},
    {"FlatExtentCut", std::string(flat) + " && truncate -s 4M d-flat.vmdk", "d.vmdk", nullptr, 57},
    {"ExtentKindNotRead", std::string(flat) + " && sed -i 's/ FLAT / VMFSSPARSE /' d.vmdk", "d.vmdk", nullptr, 72},
    {"DiskKindNotRead", std::string(flat) + " && sed -i 's/monolithicFlat/custom/' d.vmdk", "d.vmdk", nullptr, 72},
    {"ParentMissing", std::string(child) + " && rm base.vmdk", "loop.vmdk", nullptr, 71},
    {"ParentOfAnotherDisk", std::string(child) + " && rm base.vmdk && qemu-img convert -O vmdk disk.img base.vmdk",
     "loop.vmdk", nullptr, 72},
    // A child that names itself as its parent, with its own CID: the chain grows until it is too long.
    {"ParentLoop", child, "loop.vmdk",
     [](std::vector<uint8_t>& bytes) {
         replaceText(bytes, "parentFileNameHint=\"base.vmdk\"", "parentFileNameHint=\"loop.vmdk\"");
         replaceText(bytes, "parentCID=", "parentCID=" + textAfter(bytes, "\nCID=", 8));
     },
     72},
};

// The files of one disk each, cut anywhere.
class VmdkCut : public ::testing::TestWithParam<SameBytesCase> {};

TEST_P(VmdkCut, GivesError57OrTheSameBytes) {
    SKIP_WITHOUT_QEMU_TOOLS();
    expectCutsRefused(GetParam());
}

std::vector<SameBytesCase> cutCases() {
    std::vector<SameBytesCase> cases;
    for (const SameBytesCase& c : sameBytesCases) {
        for (const char* name : {"MonolithicSparse", "StreamOptimized", "ChildOfASparseDisk"}) {
            if (std::string(c.name) == name) cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Images, VmdkCut, ::testing::ValuesIn(cutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class VmdkDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(VmdkDamaged, GivesItsError) {
    SKIP_WITHOUT_QEMU_TOOLS();
    expectError(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Images, VmdkDamaged, ::testing::ValuesIn(damageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 2 TiB sparse disk: a grain directory of 256 KiB and grain tables of 128 MiB, read a block at
// a time as the reads need them.
TEST(VmdkLarge, TwoTebibytesReadAtBothEnds) {
    SKIP_WITHOUT_QEMU_TOOLS();
    expectTwoTebibytes("qemu-img create -q -f vmdk big 2T");
}

// A sparse file names itself in the descriptor it keeps: renamed, it still reads its own bytes and
// opens no file by that name (which may now be another disk).
// A descriptor's extents are asked for by the names it gives, each once.
TEST(VmdkNames, ExtentsByTheDescriptorsNames) {
    SKIP_WITHOUT_QEMU_TOOLS();
    Folder folder;
    run(folder.path, "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse disk.img d.vmdk && "
                     "printf '# Disk DescriptorFile\\nCID=fffffffe\\nparentCID=ffffffff\\ncreateType=\"monolithicFlat\"\\n"
                     "RW 8192 FLAT \"disk.img\" 0\\nRW 8192 FLAT \"disk.img\" 8192\\n' >twice.vmdk");
    for (const auto& [file, names] : {std::pair<const char*, std::vector<std::string>>{"d.vmdk", {"d-s001.vmdk"}},
                                      {"twice.vmdk", {"disk.img"}}}) {
        FolderFiles named(folder.path);
        std::unique_ptr<disks::ByteSource> disk;
        ASSERT_EQ(open(folder, file, named, disk), disks::Fault::none) << file;
        EXPECT_EQ(named.asked, names) << file;
    }
}

TEST(VmdkNames, ASparseFileReadsItselfWhateverItsName) {
    SKIP_WITHOUT_QEMU_TOOLS();
    Folder folder;
    run(folder.path, "qemu-img convert -O vmdk disk.img d.vmdk && mv d.vmdk renamed.vmdk && "
                     "qemu-img create -q -f vmdk d.vmdk 8M");
    FolderFiles named(folder.path);
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(open(folder, "renamed.vmdk", named, disk), disks::Fault::none);
    std::vector<uint8_t> bytes(disk->size());
    ASSERT_EQ(disk->read(0, bytes.data(), bytes.size()), disks::Fault::none);
    EXPECT_TRUE(bytes == contents(folder / "disk.img"));
    EXPECT_TRUE(named.asked.empty());
}

}  // namespace
