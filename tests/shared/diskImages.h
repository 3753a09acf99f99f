// DOS disk images made at test time with the tools people make them with: mkfs.fat (every DOS
// floppy format, FAT16 and FAT32 volumes), sfdisk (an MBR with a primary and an extended partition
// holding a logical drive) and mtools (folders, files, hidden and system bits, long names).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "endToEndCases.h"
#include "hostRun.h"

enum class ImageKind {
    floppy160, floppy180, floppy320, floppy360, floppy720, floppy1200, floppy1440, floppy2880,
    fat16, fat32, partitioned
};

inline const char* const imageTools[] = {"mkfs.fat", "sfdisk", "mmd", "mcopy", "mattrib", "mdel", "mshowfat"};

// Whether the image tools are there: CI insists on them, elsewhere the tests that need them skip.
inline std::string missingImageTool() {
    for (const char* tool : imageTools) {
        const std::string probe = std::string("PATH=\"$PATH:/usr/sbin:/sbin\" command -v ") + tool + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) return tool;
    }
    return "";
}

#define SKIP_WITHOUT_IMAGE_TOOLS()                                                     \
    do {                                                                               \
        const std::string missing = missingImageTool();                                \
        if (!missing.empty()) {                                                        \
            if (getenv("CI") != nullptr) FAIL() << missing << " is not installed";     \
            GTEST_SKIP() << missing << " is not installed";                            \
        }                                                                              \
    } while (false)

// Runs a shell command of the image tools, its output dropped; fails the test when it fails.
inline std::string imageCommand(const std::string& command) {
    const std::string full = "export PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0; " + command;
    std::string output;
    FILE* shell = popen((full + " 2>&1").c_str(), "r");
    char chunk[512];
    while (size_t got = fread(chunk, 1, sizeof chunk, shell)) output.append(chunk, got);
    const int status = pclose(shell);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    return output;
}

// MBR images have the geometry DOSBox is told: 16 heads, 63 sectors, this many cylinders.
constexpr int imageCylinders = 40;
constexpr long long sectorsPerCylinder = 16 * 63;
// Their partitions: a primary FAT16 and, in an extended partition, a logical FAT12 drive.
constexpr long long primaryStart = 63, primarySectors = 20097, logicalStart = 20223, logicalSectors = 20097;

// The contents of the system files in an image: COMMAND.COM spans many clusters and, written
// into a hole left by a deleted file, lies in two pieces.
inline std::string imageFileContents(const std::string& name, bool large) {
    if (name != "COMMAND.COM") return systemFileContents(name);
    return systemFileContents(name) + manyLines(large ? 150000 : 20000, 'c');
}

// A tree in the volume at byte `offset` of `image`: HALVO.CFG naming C:\ORIG and C:\COPY; ORIG,
// COPY and a long-named folder "originals" with the three files, IBMBIO.COM and IBMDOS.COM hidden
// and system; EMPTY; a folder in place of IBMBIO.COM in ODD; a deleted IbmBio.Com in DELETED.
// `changed` puts another IBMDOS.COM into COPY.
inline void writeTree(const TempFolder& work, const std::string& image, long long offset, bool large, bool changed) {
    const std::string target = "-i '" + image + (offset != 0 ? "@@" + std::to_string(offset) : "") + "' ";
    work.write("files/HALVO.CFG", "C:\\ORIG\r\nC:\\COPY\r\n");
    work.write("files/GAP", std::string(1500, 'g'));
    for (const char* name : systemFiles) work.write(std::string("files/") + name, imageFileContents(name, large));
    work.write("files/CHANGED", "MZ\r\nanother IBMDOS.COM\r\n");
    const std::string files = work / "files/";
    std::string script = "set -e; mmd " + target + "::ORIG ::COPY ::originals ::EMPTY ::ODD ::ODD/IBMBIO.COM ::DELETED; ";
    script += "mcopy " + target + files + "HALVO.CFG ::HALVO.CFG; ";
    script += "mcopy " + target + files + "GAP ::GAP; ";
    for (const char* folder : {"ORIG", "COPY", "originals"}) {
        script += "mcopy " + target + files + "IBMBIO.COM ::" + folder + "/IBMBIO.COM; ";
        if (std::string(folder) == "ORIG") script += "mdel " + target + "::GAP; ";
        script += "mcopy " + target + files + "COMMAND.COM ::" + folder + "/COMMAND.COM; ";
        const std::string dos = changed && std::string(folder) == "COPY" ? "CHANGED" : "IBMDOS.COM";
        script += "mcopy " + target + files + dos + " ::" + folder + "/IBMDOS.COM; ";
        script += "mattrib " + target + "+h +s ::" + folder + "/IBMBIO.COM ::" + folder + "/IBMDOS.COM; ";
    }
    script += "mcopy " + target + files + "IBMBIO.COM ::DELETED/IbmBio.Com; mdel " + target + "::DELETED/IbmBio.Com";
    imageCommand(script);
}

// Makes an image of `kind` in `work` with the tree in it (in both partitions of an MBR image, the
// second with another IBMDOS.COM in COPY); gives its path.
inline std::string makeImage(const TempFolder& work, ImageKind kind, const std::string& name = "disk.img") {
    const std::string image = work / name;
    struct Floppy {
        ImageKind kind;
        int kilobytes;
        // As DOS formats it: sectors per cluster, root entries, media byte. The 1.44 MB one has a
        // volume label that reads like a system file's name.
        const char* format;
    };
    static const Floppy floppies[] = {
        {ImageKind::floppy160, 160, "-s 1 -r 64 -M 0xFE"},  {ImageKind::floppy180, 180, "-s 1 -r 64 -M 0xFC"},
        {ImageKind::floppy320, 320, "-s 2 -r 112 -M 0xFF"}, {ImageKind::floppy360, 360, "-s 2 -r 112 -M 0xFD"},
        {ImageKind::floppy720, 720, "-s 2 -r 112 -M 0xF9"}, {ImageKind::floppy1200, 1200, "-s 1 -r 224 -M 0xF9"},
        {ImageKind::floppy1440, 1440, "-s 1 -r 224 -M 0xF0 -n 'IBMBIO  COM'"}, {ImageKind::floppy2880, 2880, "-s 2 -r 240 -M 0xF0"},
    };
    for (const Floppy& floppy : floppies) {
        if (floppy.kind != kind) continue;
        imageCommand("mkfs.fat -C -f 2 " + std::string(floppy.format) + " '" + image + "' " +
                     std::to_string(floppy.kilobytes));
        writeTree(work, image, 0, false, false);
        return image;
    }
    switch (kind) {
        case ImageKind::fat16:
            imageCommand("mkfs.fat -C -F 16 '" + image + "' 16384");
            writeTree(work, image, 0, true, false);
            break;
        case ImageKind::fat32:  // 512-byte clusters: the longest chains
            imageCommand("mkfs.fat -C -F 32 -s 1 '" + image + "' 40960");
            writeTree(work, image, 0, true, false);
            break;
        default: {
            const std::string table = "label: dos\\nstart=" + std::to_string(primaryStart) +
                                      ", size=" + std::to_string(primarySectors) + ", type=6\\nstart=" +
                                      std::to_string(logicalStart - 63) + ", type=5\\nstart=" +
                                      std::to_string(logicalStart) + ", size=" + std::to_string(logicalSectors) +
                                      ", type=1\\n";
            imageCommand("truncate -s " + std::to_string(imageCylinders * sectorsPerCylinder * 512) + " '" + image +
                         "' && printf '" + table + "' | sfdisk -q '" + image + "'");
            imageCommand("mkfs.fat -F 16 -s 1 -h 63 --offset=" + std::to_string(primaryStart) + " '" + image + "' " +
                         std::to_string(primarySectors / 2));
            imageCommand("mkfs.fat -F 12 -h 63 --offset=" + std::to_string(logicalStart) + " '" + image + "' " +
                         std::to_string(logicalSectors / 2));
            writeTree(work, image, primaryStart * 512, false, false);
            writeTree(work, image, logicalStart * 512, false, true);
        }
    }
    return image;
}

inline bool isFloppy(ImageKind kind) { return kind < ImageKind::fat16; }

// A run on images: C: the image (halvo.cfg in its root), D: another when `second` is set.
struct ImageCase {
    const char* name;
    ImageKind kind;
    std::string configuration;  // halvo.cfg in the image's root; "" keeps the tree's
    std::vector<std::string> environment;
    Ending ending;
    const char* error = "";
    bool dosToo = true;  // DOSBox mounts it (no FAT32, no volume without an MBR) and ends alike or as inDosBox says
    std::optional<ImageKind> second = std::nullopt;
    std::optional<DosBoxEnding> inDosBox = std::nullopt;  // where DOSBox, which reads no long names, ends otherwise
};

inline void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }
inline std::string imageCaseName(const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; }

// What the run writes to a redirected standard output, with the location masked.
inline std::string expectedOutput(const ImageCase& c) {
    return redirectedOutput(EndToEndCase{c.name, {}, {}, c.ending, c.error});
}

inline const std::vector<ImageCase>& validImageCases() {
    static const std::vector<ImageCase> cases = {
        {"Floppy160", ImageKind::floppy160, "", {}, Ending::allSame},
        {"Floppy180", ImageKind::floppy180, "", {}, Ending::allSame},
        {"Floppy320", ImageKind::floppy320, "", {}, Ending::allSame},
        {"Floppy360", ImageKind::floppy360, "", {}, Ending::allSame},
        {"Floppy720", ImageKind::floppy720, "", {}, Ending::allSame},
        {"Floppy1200", ImageKind::floppy1200, "", {}, Ending::allSame},
        {"Floppy1440", ImageKind::floppy1440, "", {}, Ending::allSame},
        {"Floppy2880", ImageKind::floppy2880, "", {}, Ending::allSame},
        {"Fat16Volume", ImageKind::fat16, "", {}, Ending::allSame, "", false},
        {"Fat32Volume", ImageKind::fat32, "", {}, Ending::allSame, "", false},
        {"FirstPartition", ImageKind::partitioned, "", {}, Ending::allSame},
        {"PartitionOneNamed", ImageKind::partitioned, "", {"HALVO_PARTITION_C=1"}, Ending::allSame, "", false},
        {"LogicalDrive", ImageKind::partitioned, "", {"HALVO_PARTITION_C=2"}, Ending::row2Differs, "", false},
        {"NoThirdFatPartition", ImageKind::partitioned, "", {"HALVO_PARTITION_C=3"}, Ending::configurationError,
         "Disk-media error", false},
        {"NamesInLowerCase", ImageKind::floppy1440, "c:\\orig\r\nc:\\copy\r\n", {}, Ending::allSame},
        {"LongNameInAnyCase", ImageKind::floppy1440, "C:\\OrIgInAlS\r\nC:\\COPY\r\n", {}, Ending::allSame, "", false},
        {"LongNameOnFat32", ImageKind::fat32, "C:\\originals\r\nC:\\COPY\r\n", {}, Ending::allSame, "", false},
        {"ShortNameOfALongName", ImageKind::floppy1440, "C:\\ORIGIN~1\r\nC:\\COPY\r\n", {}, Ending::allSame},
        {"LongNameOnlyTheHostFinds", ImageKind::floppy1440, "C:\\originals\r\nC:\\COPY\r\n", {}, Ending::allSame, "",
         true, std::nullopt, DosBoxEnding{Ending::comparisonError, "Path not found"}},
        {"FileMissing", ImageKind::floppy1440, "C:\\ORIG\r\nC:\\EMPTY\r\n", {}, Ending::comparisonError,
         "File not found"},
        {"FolderMissing", ImageKind::floppy1440, "C:\\ORIG\r\nC:\\GONE\r\n", {}, Ending::comparisonError,
         "Path not found"},
        {"FolderInPlaceOfFile", ImageKind::floppy1440, "C:\\ORIG\r\nC:\\ODD\r\n", {}, Ending::comparisonError,
         "Path/File access error"},
        {"DeletedFileNotFound", ImageKind::floppy1440, "C:\\ORIG\r\nC:\\DELETED\r\n", {}, Ending::comparisonError,
         "File not found"},
        // DOSBox finds the label and refuses to open it ("Path/File access error"); DOS and the
        // host never take a label for a file.
        {"VolumeLabelIsNoFile", ImageKind::floppy1440, "C:\\ORIG\r\nC:\r\n", {}, Ending::comparisonError,
         "File not found", false},
        {"SecondCopyOnAnotherImage", ImageKind::fat16, "C:\\ORIG\r\nD:\\COPY\r\n", {}, Ending::allSame, "",
         false, ImageKind::fat32},
        // The container format by the file's bytes, or as forced; a raw disk has no parent to follow.
        {"FormatForcedRaw", ImageKind::floppy1440, "", {"HALVO_FORMAT_C=raw"}, Ending::allSame, "", false},
        {"FormatOfNoName", ImageKind::floppy1440, "", {"HALVO_FORMAT_C=qcow3"}, Ending::configurationError,
         "Disk-media error", false},
        {"RawDiskForcedAsVhd", ImageKind::floppy1440, "", {"HALVO_FORMAT_C=vhd"}, Ending::configurationError,
         "Disk-media error", false},
        {"NoParentsFollowed", ImageKind::floppy1440, "", {"HALVO_PARENT_C=none"}, Ending::allSame, "", false},
        // A character device is no image, and no folder either: a drive without its disk.
        {"CharacterDeviceAsDrive", ImageKind::floppy1440, "C:\\ORIG\r\nD:\\COPY\r\n", {"HALVO_DRIVE_D=/dev/null"},
         Ending::comparisonError, "Disk not ready", false},
    };
    return cases;
}

inline const ImageCase& imageCase(const std::string& name) {
    for (const ImageCase& c : validImageCases()) {
        if (name == c.name) return c;
    }
    throw std::invalid_argument(name);
}

// Makes the case's images in `work` with its halvo.cfg; gives the environment of the run.
inline std::vector<std::string> imagesFor(const TempFolder& work, const ImageCase& c, std::string& image) {
    image = makeImage(work, c.kind);
    std::vector<std::string> environment = c.environment;
    if (!c.configuration.empty()) {
        work.write("files/HALVO.CFG", c.configuration);
        const long long offset = c.kind == ImageKind::partitioned ? primaryStart * 512 : 0;
        imageCommand("mcopy -o -i '" + image + (offset != 0 ? "@@" + std::to_string(offset) : "") + "' '" +
                     (work / "files/HALVO.CFG") + "' ::HALVO.CFG");
    }
    environment.push_back("HALVO_DRIVE_C=" + image);
    if (c.second) environment.push_back("HALVO_DRIVE_D=" + makeImage(work, *c.second, "second.img"));
    return environment;
}
