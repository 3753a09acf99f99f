// QEMU's copy-on-write images made by qemu-img, read as the raw disks they hold, and damaged ones.
#include "qemuImages.h"

namespace {

using namespace qemuImages;

const SameBytesCase sameBytesCases[] = {
    {"Plain", "qemu-img convert -O qcow2 disk.img d.qcow2", "d.qcow2"},
    {"Compressed", "qemu-img convert -c -O qcow2 disk.img d.qcow2", "d.qcow2"},
    {"Version2", "qemu-img convert -O qcow2 -o compat=0.10 disk.img d.qcow2", "d.qcow2"},
    {"Version2Compressed", "qemu-img convert -c -O qcow2 -o compat=0.10 disk.img d.qcow2", "d.qcow2"},
    {"SmallClusters", "qemu-img convert -O qcow2 -o cluster_size=512 disk.img d.qcow2", "d.qcow2"},
    {"LargeCompressedClusters", "qemu-img convert -c -O qcow2 -o cluster_size=2M disk.img d.qcow2", "d.qcow2"},
    {"OverARawDisk",
     "qemu-img create -q -f qcow2 -b disk.img -F raw top.qcow2 && "
     "qemu-io -c 'write -P 0xab 1M 64k' -c 'write -P 0xcd 3001k 3k' top.qcow2 >/dev/null",
     "top.qcow2", true},
    // Clusters of all three files, and zero clusters (version 3) hiding the backing file's bytes.
    {"ChainOfThree",
     "qemu-img convert -c -O qcow2 disk.img base.qcow2 && "
     "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 mid.qcow2 && "
     "qemu-io -c 'write -P 0xab 1M 64k' mid.qcow2 >/dev/null && "
     "qemu-img create -q -f qcow2 -b mid.qcow2 -F qcow2 top.qcow2 && "
     "qemu-io -c 'write -P 0xcd 1056k 8k' -c 'write -z 3M 128k' top.qcow2 >/dev/null",
     "top.qcow2", true},
    {"LargerThanItsBackingFile",
     "qemu-img create -q -f qcow2 -b disk.img -F raw big.qcow2 12M && "
     "qemu-io -c 'write -P 0x5a 10M 4k' big.qcow2 >/dev/null",
     "big.qcow2", true},
    {"QcowVersion1", "qemu-img convert -O qcow disk.img d.qcow", "d.qcow"},
    // qemu-img convert -c fails for version 1; qemu-io writes compressed clusters one at a time, and
    // only into an image without a backing file.
    {"QcowVersion1Compressed",
     "qemu-img create -q -f qcow d.qcow 8M && "
     "qemu-io -c 'write -c -P 0x5a 1M 4k' -c 'write -c -P 0x11 8k 4k' -c 'write -P 0x22 12k 4k' d.qcow >/dev/null",
     "d.qcow", true},
    {"QcowVersion1OverARawDisk",
     "qemu-img create -q -f qcow -b disk.img -F raw top.qcow && qemu-io -c 'write -P 0xab 1M 64k' top.qcow >/dev/null",
     "top.qcow", true},
    {"OverAVmdkDisk",
     "qemu-img convert -O vmdk disk.img base.vmdk && qemu-img create -q -f qcow2 -b base.vmdk -F vmdk top.qcow2 && "
     "qemu-io -c 'write -P 0xab 1M 64k' top.qcow2 >/dev/null",
     "top.qcow2", true},
    // The backing format's header extension (the first, after a header of 112 bytes) made one of
    // a type not known, which a reader passes over.
    {"BackingFormatFoundByItsBytes",
     "qemu-img convert -O qcow2 disk.img base.qcow2 && qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 top.qcow2 && "
     "qemu-io -c 'write -P 0xab 1M 64k' top.qcow2 >/dev/null && qemu-img convert -O raw top.qcow2 reference.raw && "
     "printf '\\022\\064\\126\\170' | dd of=top.qcow2 bs=1 seek=112 conv=notrunc 2>/dev/null",
     "top.qcow2"},
};

class Qcow2SameBytes : public ::testing::TestWithParam<SameBytesCase> {};

TEST_P(Qcow2SameBytes, AsTheRawDisk) {
    SKIP_WITHOUT_QEMU_TOOLS();
    expectSameBytes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Images, Qcow2SameBytes, ::testing::ValuesIn(sameBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The header fields the damages change.
constexpr size_t versionField = 4, clusterBitsField = 20, cryptField = 32, l1EntriesField = 36, l1Field = 40,
                 incompatibleField = 72, compressionTypeField = 104;
constexpr uint64_t placeBits = 0x00fffffffffffe00, copied = 1ull << 63, compressedFlag = 1ull << 62;

// The place of the first L2 entry of the first L2 table that `wanted` picks.
size_t firstL2Entry(const std::vector<uint8_t>& bytes, const std::function<bool(uint64_t)>& wanted) {
    const size_t table = bigEndianAt(bytes, bigEndianAt(bytes, l1Field, 8), 8) & placeBits;
    const size_t entries = (size_t{1} << bigEndianAt(bytes, clusterBitsField, 4)) / 8;
    for (size_t i = 0; i < entries; ++i) {
        if (wanted(bigEndianAt(bytes, table + i * 8, 8))) return table + i * 8;
    }
    throw std::runtime_error("no such L2 entry");
}

std::function<void(std::vector<uint8_t>&)> setField(size_t at, unsigned width, uint64_t value, bool orred = false) {
    return [=](std::vector<uint8_t>& bytes) {
        putBigEndian(bytes, at, width, orred ? bigEndianAt(bytes, at, width) | value : value);
    };
}

constexpr const char* plain = "qemu-img convert -O qcow2 disk.img d.qcow2";
constexpr const char* compressed = "qemu-img convert -c -O qcow2 disk.img d.qcow2";
constexpr const char* overlay =
    "qemu-img create -q -f qcow2 -b disk.img -F raw d.qcow2 && qemu-io -c 'write -P 0xab 1M 64k' d.qcow2 >/dev/null";

const DamageCase damageCases[] = {
    {"CutInTheHeader", plain, "d.qcow2", cutTo(0.00001), 57},
    {"CutInTheTables", plain, "d.qcow2", cutTo(0.00005), 57},
    {"CutInTheData", plain, "d.qcow2", cutTo(0.5), 57},
    {"CutInTheLastCluster", plain, "d.qcow2", cutTo(0.999), 57},
    {"CompressedCut", compressed, "d.qcow2", cutTo(0.7), 57},
    {"L2TablePastTheEnd", plain, "d.qcow2",
     [](std::vector<uint8_t>& bytes) { putBigEndian(bytes, bigEndianAt(bytes, l1Field, 8), 8, copied | 1ull << 40); },
     57},
    {"L2TableOffItsCluster", plain, "d.qcow2",
     [](std::vector<uint8_t>& bytes) {
         const size_t l1 = bigEndianAt(bytes, l1Field, 8);
         putBigEndian(bytes, l1, 8, bigEndianAt(bytes, l1, 8) + 512);
     },
     57},
    {"ClusterPastTheEnd", plain, "d.qcow2",
     [](std::vector<uint8_t>& bytes) {
         putBigEndian(bytes, firstL2Entry(bytes, [](uint64_t e) { return e != 0; }), 8, copied | 1ull << 40);
     },
     57},
    {"CompressedClusterGarbled", compressed, "d.qcow2",
     [](std::vector<uint8_t>& bytes) {
         const uint64_t entry = bigEndianAt(bytes, firstL2Entry(bytes, [](uint64_t e) { return (e & compressedFlag) != 0; }), 8);
         const size_t start = entry & ((1ull << (62 - (bigEndianAt(bytes, clusterBitsField, 4) - 8))) - 1);
         std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(start), 64, 0xFF);
     },
     57},
    {"ExternalDataFile", plain, "d.qcow2", setField(incompatibleField, 8, 4, true), 72},
    {"ExtendedL2Entries", plain, "d.qcow2", setField(incompatibleField, 8, 16, true), 72},
    {"UnknownIncompatibleFeature", plain, "d.qcow2", setField(incompatibleField, 8, 1ull << 40, true), 72},
    {"ZstdCompression", plain, "d.qcow2",
     [](std::vector<uint8_t>& bytes) {
         setField(incompatibleField, 8, 8, true)(bytes);
         bytes.at(compressionTypeField) = 1;
     },
     72},
    // The dirty and corrupt marks are about the reference counts, which reading does not use.
    {"DirtyStillReads", plain, "d.qcow2", setField(incompatibleField, 8, 1, true), 0},
    {"MarkedCorruptStillReads", plain, "d.qcow2", setField(incompatibleField, 8, 2, true), 0},
    {"Encrypted", plain, "d.qcow2", setField(cryptField, 4, 1), 72},
    {"Version4", plain, "d.qcow2", setField(versionField, 4, 4), 72},
    {"ClustersOf4MiB", plain, "d.qcow2", setField(clusterBitsField, 4, 22), 72},
    {"L1TableShorterThanTheDisk", plain, "d.qcow2", setField(l1EntriesField, 4, 0), 72},
    {"QcowVersion1Encrypted", "qemu-img convert -O qcow disk.img d.qcow", "d.qcow", setField(cryptField, 4, 1), 72},
    {"QcowVersion1Cut", "qemu-img convert -O qcow disk.img d.qcow", "d.qcow", cutTo(0.6), 57},
    {"BackingFileMissing", "qemu-img create -q -f qcow2 -b disk.img -F raw d.qcow2 && rm disk.img", "d.qcow2", nullptr,
     71},
    {"BackingFileLoop", std::string(overlay) + " && qemu-img rebase -u -b d.qcow2 -F qcow2 d.qcow2",
     "d.qcow2", nullptr, 72},
    {"BackingFormatNotRead", "qemu-img create -q -f qcow2 -b disk.img -F raw d.qcow2 && qemu-img rebase -u -b disk.img -F qed d.qcow2",
     "d.qcow2", nullptr, 72},
};

// The files of one disk each, cut anywhere.
class Qcow2Cut : public ::testing::TestWithParam<SameBytesCase> {};

TEST_P(Qcow2Cut, GivesError57OrTheSameBytes) {
    SKIP_WITHOUT_QEMU_TOOLS();
    expectCutsRefused(GetParam());
}

std::vector<SameBytesCase> cutCases() {
    std::vector<SameBytesCase> cases;
    for (const SameBytesCase& c : sameBytesCases) {
        for (const char* name : {"Plain", "Compressed", "Version2", "SmallClusters", "QcowVersion1", "QcowVersion1Compressed", "ChainOfThree"}) {
            if (std::string(c.name) == name) cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Images, Qcow2Cut, ::testing::ValuesIn(cutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class Qcow2Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Qcow2Damaged, GivesItsError) {
    SKIP_WITHOUT_QEMU_TOOLS();
    expectError(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Images, Qcow2Damaged, ::testing::ValuesIn(damageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 2 TiB image with 4 KiB clusters: an L1 table of 8 MiB and the L2 tables it points to are
// read a block at a time as the reads need them.
TEST(Qcow2Large, TwoTebibytesReadAtBothEnds) {
    SKIP_WITHOUT_QEMU_TOOLS();
    expectTwoTebibytes("qemu-img create -q -f qcow2 -o cluster_size=4096 big 2T");
}

}  // namespace
