// FAT volumes made at test time with mkfs.fat and mtools, read through the disks library alone: a
// file in the volume's last cluster (the image's last sector), the image cut inside that sector, a
// folder's entries after its end mark, and a long name left without its 8.3 entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "byteSources.h"
#include "disks/fatDirectory.h"
#include "disks/partitions.h"

namespace {

// A folder of the test's own, gone with it.
struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvo-disks-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

bool toolsMissing() {
    return std::system("PATH=\"$PATH:/usr/sbin:/sbin\" command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0;
}

#define SKIP_WITHOUT_TOOLS()                                                            \
    do {                                                                                \
        if (toolsMissing()) {                                                           \
            if (getenv("CI") != nullptr) FAIL() << "mkfs.fat or mtools is not installed"; \
            GTEST_SKIP() << "mkfs.fat or mtools is not installed";                      \
        }                                                                               \
    } while (false)

void shell(const std::string& command) {
    const std::string full = "export PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1; set -e; " + command + " >/dev/null";
    ASSERT_EQ(std::system(full.c_str()), 0) << command;
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A 1.44 MB floppy: 512-byte clusters, cluster 2 at sector 33, the last (2848) at sector 2879.
std::string floppy(const Scratch& work) {
    const std::string image = work / "floppy.img";
    shell("mkfs.fat -C -f 2 -s 1 -r 224 '" + image + "' 1440");
    return image;
}

// Copies `bytes` into the image's root as `name`.
void copyIn(const Scratch& work, const std::string& image, const std::string& name, const std::string& bytes) {
    writeFile(work / "file", bytes);
    shell("mcopy -i '" + image + "' '" + (work / "file") + "' '::" + name + "'");
}

// What opening and reading `fullName` on the image gives: its bytes, or why not.
struct Reading {
    disks::Fault fault = disks::Fault::none;
    disks::LookUp answer = disks::LookUp::found;
    std::string bytes;
};

Reading readOn(const std::string& image, const char* fullName) {
    Reading reading;
    FileBytes disk(image);
    uint64_t offset = 0;
    std::unique_ptr<disks::FatVolume> volume;
    reading.fault = disks::findFatVolume(disk, 1, offset);
    if (reading.fault == disks::Fault::none) reading.fault = disks::FatVolume::mount(disk, offset, volume);
    disks::FatEntry entry;
    if (reading.fault == disks::Fault::none) {
        reading.fault = disks::lookUpOnVolume(*volume, disks::namePartsOf(fullName), entry, reading.answer);
    }
    if (reading.fault != disks::Fault::none || reading.answer != disks::LookUp::found) return reading;
    disks::FatChain chain = volume->chainFrom(entry.firstCluster);
    std::string buffer(4096, '\0');
    for (;;) {
        size_t delivered = 0;
        reading.fault = volume->readFile(chain, entry.size, reading.bytes.size(),
                                         reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), delivered);
        if (reading.fault != disks::Fault::none || delivered == 0) return reading;
        reading.bytes.append(buffer, 0, delivered);
    }
}

std::string bytesAt(const std::string& image, uint64_t offset, size_t count) {
    std::ifstream file(image, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

void patch(const std::string& image, uint64_t offset, const std::string& bytes) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The offset of an 8.3 entry in the fixed root (sectors 19 to 32).
uint64_t rootEntryOf(const std::string& image, const std::string& padded) {
    const size_t at = bytesAt(image, 19 * 512, 14 * 512).find(padded);
    EXPECT_NE(at, std::string::npos) << padded;
    return 19 * 512 + at;
}

TEST(FatVolume, TheLastClusterAndACutInItsSector) {
    SKIP_WITHOUT_TOOLS();
    Scratch work;
    const std::string image = floppy(work);
    const std::string filler(2846 * 512, 'f');  // clusters 2 to 2847
    const std::string last = "in the last cluster\r\n" + std::string(300, 'l');
    copyIn(work, image, "FILLER", filler);
    copyIn(work, image, "LAST.TXT", last);
    ASSERT_EQ(bytesAt(image, 2879 * 512, 21), last.substr(0, 21)) << "the file lies in the last sector";
    EXPECT_EQ(readOn(image, "C:\\LAST.TXT").bytes, last);
    // Cut inside the last sector: that sector is not there, the others are.
    std::filesystem::resize_file(image, 2879 * 512 + 256);
    const Reading cut = readOn(image, "C:\\LAST.TXT");
    EXPECT_EQ(cut.fault, disks::Fault::sectorNotFound);
    EXPECT_EQ(cut.bytes, "");
    EXPECT_EQ(readOn(image, "C:\\FILLER").bytes, filler);
}

TEST(FatVolume, NoEntryAfterTheEndMark) {
    SKIP_WITHOUT_TOOLS();
    Scratch work;
    const std::string image = floppy(work);
    for (const char* name : {"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"}) copyIn(work, image, name, name);
    EXPECT_EQ(readOn(image, "C:\\THIRD.TXT").bytes, "THIRD.TXT");
    patch(image, rootEntryOf(image, "SECOND  TXT"), std::string(1, '\0'));
    EXPECT_EQ(readOn(image, "C:\\FIRST.TXT").bytes, "FIRST.TXT");
    EXPECT_EQ(readOn(image, "C:\\THIRD.TXT").answer, disks::LookUp::fileNotFound);
}

TEST(FatVolume, ALongNameWithoutItsShortEntry) {
    SKIP_WITHOUT_TOOLS();
    Scratch work;
    const std::string image = floppy(work);
    copyIn(work, image, "long file name.txt", "long");
    EXPECT_EQ(readOn(image, "C:\\LONG FILE NAME.TXT").bytes, "long");
    // Another 8.3 entry in place of the one the fragments were written for: their checksum
    // no longer matches, so the long name is gone and only the 8.3 name answers.
    patch(image, rootEntryOf(image, "LONGFI~1TXT"), "OTHER   TXT");
    EXPECT_EQ(readOn(image, "C:\\LONG FILE NAME.TXT").answer, disks::LookUp::fileNotFound);
    EXPECT_EQ(readOn(image, "C:\\OTHER.TXT").bytes, "long");
}

}  // namespace
