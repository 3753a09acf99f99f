// Every format over files whose Nth read fails, for each N in turn over finding the format, opening
// the disk and reading it whole: the failed read comes out as the fault it was, and never as a
// disk that reads, nor as another format or a wrong disk.
#include <gtest/gtest.h>

#include "differencingDisks.h"
#include "formatFixtures.h"

namespace {

// The reads of every file of one disk, counted together; the one numbered `failing` fails.
struct ReadCount {
    unsigned made = 0;
    unsigned failing = 0;
};

class FailingBytes : public FileBytes {
public:
    FailingBytes(const std::string& path, ReadCount& count) : FileBytes(path), count(count) {}
    disks::Fault read(uint64_t offset, uint8_t* buffer, size_t length) const override {
        if (++count.made == count.failing) return disks::Fault::readFault;
        return FileBytes::read(offset, buffer, length);
    }

private:
    ReadCount& count;
};

// Parents and extents by the last part of their recorded name in the folder; a parent with no
// recorded name from `chain`.
class FailingFiles : public disks::NamedFiles {
public:
    FailingFiles(std::string folder, std::vector<std::string> chain, ReadCount& count)
        : folder(std::move(folder)), chain(std::move(chain)), count(count) {}
    disks::Fault openParent(unsigned child, std::string_view name, std::unique_ptr<disks::ByteSource>& parent) override {
        if (name.empty()) {
            if (child >= chain.size()) return disks::Fault::unknownMedia;
            name = chain[child];
        }
        return openNamed(name, parent);
    }
    disks::Fault openExtent(unsigned, std::string_view name, std::unique_ptr<disks::ByteSource>& extent) override {
        return openNamed(name, extent);
    }

private:
    disks::Fault openNamed(std::string_view name, std::unique_ptr<disks::ByteSource>& file) {
        const size_t cut = name.find_last_of("/\\");
        auto opened = std::make_unique<FailingBytes>(folder + "/" + std::string(cut == std::string_view::npos ? name : name.substr(cut + 1)), count);
        if (!opened->opened()) return disks::Fault::notReady;
        file = std::move(opened);
        return disks::Fault::none;
    }
    std::string folder;
    std::vector<std::string> chain;
    ReadCount& count;
};

// Finds the format of `file`, opens its disk and reads it whole, in pieces of 300 KiB.
disks::Fault openAndRead(const Scratch& work, const std::string& file, const std::vector<std::string>& chain,
                         ReadCount& count) {
    auto bytes = std::make_unique<FailingBytes>(work / file, count);
    disks::Format format;
    if (const disks::Fault fault = disks::detectFormat(*bytes, format); fault != disks::Fault::none) return fault;
    FailingFiles named(work.path, chain, count);
    std::unique_ptr<disks::ByteSource> disk;
    if (const disks::Fault fault = disks::openContainer(format, std::move(bytes), 0, named, disk); fault != disks::Fault::none) {
        return fault;
    }
    std::vector<uint8_t> piece(300 * 1024);
    for (uint64_t at = 0; at < disk->size(); at += piece.size()) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(piece.size(), disk->size() - at));
        if (const disks::Fault fault = disk->read(at, piece.data(), length); fault != disks::Fault::none) return fault;
    }
    return disks::Fault::none;
}

struct Fixture {
    const char* name;
    const char* make;  // run in the folder that holds raw.img, a 1.44 MB FAT12 floppy
    const char* file;
    std::vector<std::string> chain = {};  // the parents named by the user
};

void PrintTo(const Fixture& f, std::ostream* out) { *out << f.name; }

// The differencing VHD and VDI over parents made by qemu-img, written by the tests' own makers.
void makeDifferencing(const Scratch& work) {
    tool("cd '" + work.path + "' && qemu-img convert -O vpc -o subformat=dynamic raw.img parent.vhd && "
         "qemu-img convert -O vdi raw.img parent.vdi");
    const std::vector<uint8_t> vhd = fileBytes(work / "parent.vhd");
    std::vector<uint8_t> disk = fileBytes(work / "raw.img");
    disk.resize(differencing::vhdSize(vhd), 0);
    std::vector<uint8_t> changed = disk;
    std::fill_n(changed.begin() + 300 * 1024, 4096, 0x5A);
    writeFile(work / "child.vhd", differencing::vhdChild(vhd, disk, changed, {".\\parent.vhd", "C:\\parent.vhd"}));
    const std::vector<uint8_t> raw = fileBytes(work / "raw.img");
    std::vector<uint8_t> changedRaw = raw;
    std::fill_n(changedRaw.begin() + 300 * 1024, 4096, 0x5A);
    writeFile(work / "child.vdi", differencing::vdiChild(fileBytes(work / "parent.vdi"), raw, changedRaw, 0x42));
}

const Fixture fixtures[] = {
    {"Raw", "true", "raw.img"},
    {"VhdFixed", "qemu-img convert -O vpc -o subformat=fixed raw.img d.vhd", "d.vhd"},
    {"VhdDynamic", "qemu-img convert -O vpc -o subformat=dynamic raw.img d.vhd", "d.vhd"},
    {"VhdDifferencing", "", "child.vhd"},
    {"VdiStatic", "qemu-img convert -O vdi -o static=on raw.img d.vdi", "d.vdi"},
    {"VdiDynamic", "qemu-img convert -O vdi raw.img d.vdi", "d.vdi"},
    {"VdiDifferencing", "", "child.vdi", {"parent.vdi"}},
    {"Qcow2", "qemu-img convert -O qcow2 raw.img d.qcow2", "d.qcow2"},
    {"Qcow2Compressed", "qemu-img convert -c -O qcow2 raw.img d.qcow2", "d.qcow2"},
    {"Qcow2Version2", "qemu-img convert -O qcow2 -o compat=0.10 raw.img d.qcow2", "d.qcow2"},
    {"Qcow2OverQcow2",
     "qemu-img convert -O qcow2 raw.img base.qcow2 && qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 d.qcow2 && "
     "qemu-io -c 'write -P 0xab 64k 64k' d.qcow2",
     "d.qcow2"},
    {"QcowVersion1", "qemu-img convert -O qcow raw.img d.qcow", "d.qcow"},
    // Version 1 records no backing format: the backing file's is found by its bytes.
    {"QcowVersion1OverRaw",
     "qemu-img create -q -f qcow -b raw.img -F raw d.qcow && qemu-io -c 'write -P 0xab 64k 64k' d.qcow", "d.qcow"},
    {"VmdkMonolithicSparse", "qemu-img convert -O vmdk -o subformat=monolithicSparse raw.img d.vmdk", "d.vmdk"},
    {"VmdkStreamOptimized", "qemu-img convert -O vmdk -o subformat=streamOptimized raw.img d.vmdk", "d.vmdk"},
    {"VmdkTwoGbMaxExtentSparse", "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse raw.img d.vmdk", "d.vmdk"},
    {"VmdkMonolithicFlat", "qemu-img convert -O vmdk -o subformat=monolithicFlat raw.img d.vmdk", "d.vmdk"},
    {"VmdkTwoGbMaxExtentFlat", "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentFlat raw.img d.vmdk", "d.vmdk"},
    {"VmdkChild",
     "qemu-img convert -O vmdk raw.img base.vmdk && qemu-img create -q -f vmdk -b base.vmdk -F vmdk d.vmdk && "
     "qemu-io -c 'write -P 0xab 64k 64k' d.vmdk",
     "d.vmdk"},
    {"ImageDisk", "dsktrans -otype imd raw.img d.imd", "d.imd"},
};

class FailingReads : public ::testing::TestWithParam<Fixture> {};

TEST_P(FailingReads, AreFaultsEveryOne) {
    SKIP_WITHOUT_FORMAT_TOOLS();
    const Fixture& f = GetParam();
    Scratch work;
    makeRawDisk(work, "raw.img", 1440, "-f 2 -s 1 -r 224 -M 0xF0");
    if (*f.make == '\0') {
        makeDifferencing(work);
    } else {
        tool("cd '" + work.path + "' && " + f.make);
    }
    ReadCount all;
    ASSERT_EQ(openAndRead(work, f.file, f.chain, all), disks::Fault::none);
    ASSERT_GT(all.made, 1u);
    for (unsigned failing = 1; failing <= all.made; ++failing) {
        ReadCount count{0, failing};
        EXPECT_EQ(openAndRead(work, f.file, f.chain, count), disks::Fault::readFault) << "read " << failing << " of " << all.made;
        EXPECT_GE(count.made, failing);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FailingReads, ::testing::ValuesIn(fixtures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
