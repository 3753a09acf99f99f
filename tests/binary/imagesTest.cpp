// The halvo binary with drive letters on disk images: every floppy format, FAT16 and FAT32 volumes,
// MBR partitions, DOS and long names; corrupt images with the DOS error each gives; and the image
// opened for reading only, left byte for byte and time for time as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "binaryRun.h"
#include "diskImages.h"

namespace {

// Runs halvo in a folder of its own with the environment; checks that it returned 0.
std::string outputWith(const std::vector<std::string>& environment) {
    TempFolder elsewhere;  // the working folder holds nothing: halvo.cfg comes from the image
    const BinaryRun run = runIn(elsewhere.path, {HALVO_BINARY}, environment);
    EXPECT_EQ(run.returnCode, 0);
    return withLocationMasked(run.output);
}

class ValidImages : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ValidImages, GiveTheVerdict) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    TempFolder work;
    std::string image;
    const std::vector<std::string> environment = imagesFor(work, GetParam(), image);
    EXPECT_EQ(outputWith(environment), expectedOutput(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Images, ValidImages, ::testing::ValuesIn(validImageCases()), imageCaseName);

// --- corrupt images, made from a 1.44 MB floppy: FAT12, one 512-byte sector per cluster, the
// boot sector, two FATs of 9 sectors, a root of 14 sectors, then cluster 2 at sector 33 ---

constexpr long long fatOffset = 512;
constexpr long long dataSector = 33;

void patch(const std::string& image, long long offset, const std::string& bytes) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readAt(const std::string& image, long long offset, size_t count) {
    std::ifstream file(image, std::ios::binary);
    file.seekg(offset);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

// The clusters of a file in the image, in chain order, as mtools shows them ("<5-7> <12-20>").
std::vector<unsigned> clustersOf(const std::string& image, const std::string& file) {
    std::istringstream shown(imageCommand("mshowfat -i '" + image + "' '::" + file + "'"));
    std::vector<unsigned> clusters;
    std::string word;
    while (shown >> word) {
        if (word.front() != '<') continue;
        const size_t dash = word.find('-');
        const unsigned first = std::stoul(word.substr(1));
        const unsigned last = dash == std::string::npos ? first : std::stoul(word.substr(dash + 1));
        for (unsigned cluster = first; cluster <= last; ++cluster) clusters.push_back(cluster);
    }
    return clusters;
}

// Sets a cluster's entry in the first FAT, the one DOS reads.
void setLink(const std::string& image, unsigned cluster, unsigned value) {
    const long long at = fatOffset + cluster * 3 / 2;
    std::string pair = readAt(image, at, 2);
    unsigned word = static_cast<uint8_t>(pair[0]) | static_cast<uint8_t>(pair[1]) << 8;
    word = (cluster & 1) != 0 ? (word & 0x000F) | value << 4 : (word & 0xF000) | (value & 0xFFF);
    patch(image, at, std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)});
}

struct CorruptCase {
    const char* what;
    std::function<void(const std::string& image)> corrupt;
    Ending ending;
    const char* error = "";
};

// The links changed lie in COMMAND.COM under C:\COPY, the copy read first.
const char* const copied = "COPY/COMMAND.COM";

std::vector<CorruptCase> corruptCases() {
    const auto link = [](int index, std::function<unsigned(const std::vector<unsigned>&)> value) {
        return [index, value](const std::string& image) {
            const std::vector<unsigned> chain = clustersOf(image, copied);
            ASSERT_GT(chain.size(), 10u);
            setLink(image, chain[index < 0 ? chain.size() + index : index], value(chain));
        };
    };
    const auto to = [](unsigned value) { return [value](const std::vector<unsigned>&) { return value; }; };
    const auto bootField = [](long long offset, std::string bytes) {
        return [offset, bytes](const std::string& image) { patch(image, offset, bytes); };
    };
    return {
        {"the image cut short before halvo.cfg's data",
         [](const std::string& image) {
             const unsigned cluster = clustersOf(image, "HALVO.CFG").front();
             std::filesystem::resize_file(image, (dataSector + cluster - 2) * 512);
         },
         Ending::configurationError, "Device I/O error"},
        {"the image cut short inside a system file",
         [](const std::string& image) {
             std::filesystem::resize_file(image, (dataSector + clustersOf(image, copied)[5] - 2) * 512 + 100);
         },
         Ending::comparisonError, "Device I/O error"},
        {"the boot sector zeroed", bootField(0, std::string(512, '\0')), Ending::configurationError,
         "Disk-media error"},
        {"no sectors per cluster", bootField(0x0D, std::string(1, '\0')), Ending::configurationError,
         "Disk-media error"},
        {"no sectors", [](const std::string& image) { patch(image, 0x13, std::string(2, '\0')); patch(image, 0x20, std::string(4, '\0')); },
         Ending::configurationError, "Disk-media error"},
        {"a FAT too small for the clusters", bootField(0x16, std::string{1, 0}), Ending::configurationError,
         "Disk-media error"},
        {"a sector size of 100 bytes", bootField(0x0B, std::string{100, 0}), Ending::configurationError,
         "Disk-media error"},
        {"a chain that loops", link(5, [](const std::vector<unsigned>& chain) { return chain[2]; }),
         Ending::comparisonError, "Device I/O error"},
        {"a chain past the volume's end", link(5, to(4000)), Ending::comparisonError, "Device I/O error"},
        {"a bad cluster in a chain", link(5, to(0xFF7)), Ending::comparisonError, "Device I/O error"},
        {"a free cluster in a chain", link(5, to(0)), Ending::comparisonError, "Device I/O error"},
        {"a size longer than the chain", link(5, to(0xFFF)), Ending::comparisonError, "Device I/O error"},
        {"a chain longer than the size",
         link(-1, [](const std::vector<unsigned>&) { return 2800u; }),  // 2800 is free and reads as the end
         Ending::allSame},
        {"a long name whose checksum is not its entry's",
         [](const std::string& image) {
             // The fragment of "originals" in the root (sectors 19 to 32) no longer belongs to
             // ORIGIN~1, so only the 8.3 name answers.
             const std::string root = readAt(image, 19 * 512, 14 * 512);
             const size_t at = root.find(std::string("o\0r\0i\0g\0i\0", 10));
             ASSERT_NE(at, std::string::npos);
             patch(image, 19 * 512 + (at - 1) + 13, std::string(1, static_cast<char>(root[at - 1 + 13] ^ 0x55)));
             TempFolder configuration;
             configuration.write("HALVO.CFG", "C:\\originals\r\nC:\\COPY\r\n");
             imageCommand("mcopy -o -i '" + image + "' '" + (configuration / "HALVO.CFG") + "' ::HALVO.CFG");
         },
         Ending::comparisonError, "Path not found"},
        {"a folder's chain that loops",
         [](const std::string& image) {
             // Its one cluster full of other entries and linked to itself: the folder never ends.
             const unsigned cluster = clustersOf(image, "COPY").front();
             std::string entry = "JUNK    TXT" + std::string(1, 0x20) + std::string(20, '\0');
             std::string entries;
             for (int i = 0; i < 16; ++i) entries += entry;
             patch(image, (dataSector + cluster - 2) * 512, entries);
             setLink(image, cluster, cluster);
         },
         Ending::comparisonError, "Device I/O error"},
    };
}

TEST(CorruptImages, GiveTheirDosErrors) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    for (const CorruptCase& c : corruptCases()) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        const std::string image = makeImage(work, ImageKind::floppy1440);
        c.corrupt(image);
        const ImageCase expected{c.what, ImageKind::floppy1440, "", {}, c.ending, c.error};
        EXPECT_EQ(outputWith({"HALVO_DRIVE_C=" + image}), expectedOutput(expected));
    }
}

// Images that are no FAT disk at all, or whose partitions lead nowhere.
TEST(CorruptImages, PartitionsAndMissingImages) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    struct Case {
        const char* what;
        std::function<std::string(const TempFolder&)> image;
        Ending ending;
        const char* error;
    };
    const auto mbrWith = [](const std::string& partition) {
        return [partition](const TempFolder& work) {
            const std::string image = work / "mbr.img";
            imageCommand("truncate -s 2M '" + image + "' && printf 'label: dos\\n" + partition + "\\n' | sfdisk -q '" +
                         image + "'");
            return image;
        };
    };
    const std::vector<Case> cases = {
        {"no image there", [](const TempFolder& work) { return work / "gone.img"; }, Ending::configurationError,
         "Disk not ready"},
        {"an empty file", [](const TempFolder& work) { work.write("empty.img", ""); return work / "empty.img"; },
         Ending::configurationError, "Device I/O error"},
        // Not a regular file, so a folder that is not there: no disk in the drive.
        {"a character device", [](const TempFolder&) { return std::string("/dev/null"); }, Ending::configurationError,
         "Disk not ready"},
        {"an MBR without a FAT partition", mbrWith("start=2048, type=83"), Ending::configurationError,
         "Disk-media error"},
        {"a FAT partition that was never formatted", mbrWith("start=2048, type=6"), Ending::configurationError,
         "Disk-media error"},
        {"a partition past the image's end",
         [mbrWith](const TempFolder& work) {
             const std::string image = mbrWith("start=2048, type=6")(work);
             patch(image, 0x1BE + 8, std::string{0, 0, 0x10, 0});  // starts at sector 1 Mi, 512 MiB in
             return image;
         },
         Ending::configurationError, "Device I/O error"},
        {"an extended partition whose chain loops",
         [mbrWith](const TempFolder& work) {
             const std::string image = mbrWith("start=2048, type=5")(work);
             // Three tables without a logical drive; the third names the second as the next.
             for (const auto& [table, next] : {std::pair{0, 100}, std::pair{100, 200}, std::pair{200, 100}}) {
                 std::string sector(512, '\0');
                 sector[0x1BE + 16 + 4] = 0x05;
                 sector[0x1BE + 16 + 8] = static_cast<char>(next);
                 sector[0x1BE + 16 + 12] = 1;
                 sector[510] = 0x55;
                 sector[511] = static_cast<char>(0xAA);
                 patch(image, (2048 + table) * 512LL, sector);
             }
             return image;
         },
         Ending::configurationError, "Disk-media error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        const ImageCase expected{c.what, ImageKind::floppy1440, "", {}, c.ending, c.error};
        EXPECT_EQ(outputWith({"HALVO_DRIVE_C=" + c.image(work)}), expectedOutput(expected));
    }
}

// The peak resident memory of a run, in KiB, as GNU time reads it from the run's own process.
long peakOf(const std::string& folder, const std::vector<std::string>& environment) {
    TempFolder measured;
    const BinaryRun run = runIn(folder, {"/usr/bin/time", "-o", measured / "peak", "-f", "%M", HALVO_BINARY}, environment);
    EXPECT_NE(run.output.find("No Viruses Detected!"), std::string::npos) << run.output;
    return std::stol(readFile(measured / "peak"));
}

// A FAT32 volume of 2 TiB less 1 KiB, sparse, its FAT of 256 MiB: the run holds a few blocks of
// the FAT, never all of it, so it needs no more memory than the same files in folders give or take
// a few MiB (about 2.5 MiB in all, outside the sanitizers); so too as a dynamic VDI and as qcow2,
// whose tables (8 MiB for each) are read a page at a time.
TEST(ImageDrives, ATwoTebibyteVolumeInAFewMebibytes) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    if (access("/usr/bin/time", X_OK) != 0) {
        if (getenv("CI") != nullptr) FAIL() << "GNU time is not installed";
        GTEST_SKIP() << "GNU time is not installed";
    }
    CheckFolder folders;
    const std::string image = folders / "huge.img";
    imageCommand("mkfs.fat -C -F 32 -s 64 -f 1 '" + image + "' 2147483647");
    std::string copies = "mmd -i '" + image + "' ::ORIG ::COPY && mcopy -i '" + image + "' '" + (folders / "halvo.cfg") + "' ::HALVO.CFG";
    for (const char* folder : {"ORIG", "COPY"}) {
        copies += " && mcopy -i '" + image + "'";
        for (const char* name : systemFiles) copies += " '" + (folders / (std::string(folder) + "/" + name)) + "'";
        copies += std::string(" ::") + folder;
    }
    imageCommand(copies);
    TempFolder elsewhere;
    const long onImage = peakOf(elsewhere.path, {"HALVO_DRIVE_C=" + image});
    const long inFolders = peakOf(folders.path, {});
    EXPECT_LT(onImage, inFolders + 4096) << "KiB at the peak on the image, against " << inFolders << " in folders";
    if (std::system("command -v qemu-img >/dev/null 2>&1") != 0) {
        if (getenv("CI") != nullptr) ADD_FAILURE() << "qemu-img is not installed";
    } else {
        for (const char* format : {"vdi", "qcow2"}) {
            SCOPED_TRACE(format);
            const std::string converted = folders / (std::string("huge.") + format);
            imageCommand("qemu-img convert -f raw -O " + std::string(format) + " '" + image + "' '" + converted + "'");
            EXPECT_LT(peakOf(elsewhere.path, {"HALVO_DRIVE_C=" + converted}), inFolders + 4096);
            std::filesystem::remove(converted);
        }
    }
    std::filesystem::remove(image);
}

// strace shows every open of the image: none may ask for writing, and the image keeps its bytes
// and its times, its access time too (older than its modification time, so that even a relatime
// mount would change it on a read).
TEST(ImageDrives, OpenTheImageForReadingOnly) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        if (getenv("CI") != nullptr) FAIL() << "strace is not installed";
        GTEST_SKIP() << "strace is not installed";
    }
    TempFolder work;
    const std::string image = makeImage(work, ImageKind::partitioned);
    struct stat before {};
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    const timespec times[2] = {{before.st_mtim.tv_sec - 86400, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
    const std::string bytes = readFile(image);
    ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), times, 0), 0);  // as it was before it was read here
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    const std::string trace = work / "trace";
    TempFolder elsewhere;
    const BinaryRun run = runIn(elsewhere.path,
                                {"/usr/bin/env", "strace", "-f", "-qq", "-e", "trace=open,openat,openat2,creat,truncate",
                                 "-o", trace, HALVO_BINARY},
                                {"HALVO_DRIVE_C=" + image, "HALVO_PARTITION_C=2"}, true);
    EXPECT_EQ(withLocationMasked(run.output), expectedOutput(imageCase("LogicalDrive")));
    int opens = 0;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(image) == std::string::npos) continue;
        ++opens;
        EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
        if (geteuid() == 0) {
            EXPECT_NE(line.find("O_NOATIME"), std::string::npos) << line;
        }
        for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "truncate"}) {
            EXPECT_EQ(line.find(flag), std::string::npos) << line;
        }
    }
    EXPECT_EQ(opens, 1) << "the image is opened once for the run";
    struct stat after {};
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(readFile(image), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

}  // namespace
