// Disk images in QEMU's and VMware's formats, made at test time with qemu-img and qemu-io from a
// small partitioned FAT disk (sfdisk, mkfs.fat, mtools), and the checks every format shares: the
// bytes read through a format against a raw disk, and the error a damaged file gives.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "byteSources.h"
#include "disks/containers.h"

namespace qemuImages {

inline const char* const tools[] = {"qemu-img", "qemu-io", "mkfs.fat", "sfdisk", "mcopy"};

inline std::string missingTool() {
    for (const char* tool : tools) {
        const std::string probe = std::string("PATH=\"$PATH:/usr/sbin:/sbin\" command -v ") + tool + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) return tool;
    }
    return "";
}

#define SKIP_WITHOUT_QEMU_TOOLS()                                                  \
    do {                                                                           \
        const std::string missing = qemuImages::missingTool();                     \
        if (!missing.empty()) {                                                    \
            if (getenv("CI") != nullptr) FAIL() << missing << " is not installed"; \
            GTEST_SKIP() << missing << " is not installed";                        \
        }                                                                          \
    } while (false)

// Runs `command` in `folder`; fails the test when it fails.
inline void run(const std::string& folder, const std::string& command) {
    const std::string full = "cd '" + folder + "' && export PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1; " +
                             command + " 2>&1";
    std::string output;
    FILE* shell = popen(full.c_str(), "r");
    char chunk[512];
    while (size_t got = fread(chunk, 1, sizeof chunk, shell)) output.append(chunk, got);
    const int status = pclose(shell);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
}

inline std::vector<uint8_t> contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

inline void store(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own with disk.img in it: an 8 MiB disk, a FAT16 partition at sector 63 holding
// random bytes (that no format can squeeze) and text (that deflates well), and room left unused.
class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvo-disks-XXXXXX").string();
        path = mkdtemp(pattern.data());
        std::string random(3 << 20, '\0');
        uint32_t state = 2463534242u;
        for (char& c : random) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            c = static_cast<char>(state);
        }
        std::ofstream(path + "/random.bin", std::ios::binary) << random;
        std::string text;
        for (int line = 0; text.size() < (1 << 20); ++line) text += "line " + std::to_string(line) + " of a text\r\n";
        std::ofstream(path + "/text.txt", std::ios::binary) << text;
        run(path, "truncate -s 8M disk.img && printf 'label: dos\\nstart=63, type=6\\n' | sfdisk -q disk.img && "
                  "mkfs.fat -F 16 -s 2 --offset=63 disk.img 8000 >/dev/null && "
                  "mcopy -i disk.img@@32256 random.bin ::RANDOM.BIN && mcopy -i disk.img@@32256 text.txt ::TEXT.TXT && "
                  "rm random.bin text.txt");
    }
    ~Folder() { std::filesystem::remove_all(path); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

inline int errorNumber(disks::Fault fault) {
    switch (fault) {
        case disks::Fault::none: return 0;
        case disks::Fault::notReady: return 71;
        case disks::Fault::unknownMedia: return 72;
        default: return 57;
    }
}

// The disk in `file` of `folder`, its format found by its bytes.
inline disks::Fault open(const Folder& folder, const std::string& file, FolderFiles& named,
                         std::unique_ptr<disks::ByteSource>& disk) {
    auto bytes = std::make_unique<FileBytes>(folder / file);
    if (!bytes->opened()) return disks::Fault::notReady;
    disks::Format format;
    if (disks::Fault fault = disks::detectFormat(*bytes, format); fault != disks::Fault::none) return fault;
    return disks::openContainer(format, std::move(bytes), 0, named, disk);
}

// The whole disk, read a MiB at a time: the first fault of the open or of a read.
inline disks::Fault readAll(const Folder& folder, const std::string& file, std::vector<uint8_t>& bytes) {
    FolderFiles named(folder.path);
    std::unique_ptr<disks::ByteSource> disk;
    if (disks::Fault fault = open(folder, file, named, disk); fault != disks::Fault::none) return fault;
    bytes.assign(disk->size(), 0);
    for (uint64_t at = 0; at < bytes.size(); at += 1 << 20) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(1 << 20, bytes.size() - at));
        if (disks::Fault fault = disk->read(at, bytes.data() + at, count); fault != disks::Fault::none) return fault;
    }
    return disks::Fault::none;
}

// A format's image made from disk.img by `make`, read as `file` and compared with the disk it
// holds: disk.img itself, or reference.raw made by qemu-img convert -O raw where the image changed
// the disk (by `make` itself when it then changes the image as qemu-img would not read it).
struct SameBytesCase {
    const char* name;
    const char* make;
    const char* file;
    bool referenceByQemu = false;
};

inline void PrintTo(const SameBytesCase& c, std::ostream* out) { *out << c.name; }

inline void expectSameBytes(const SameBytesCase& c) {
    Folder folder;
    run(folder.path, c.make);
    std::string reference = std::filesystem::exists(folder / "reference.raw") ? "reference.raw" : "disk.img";
    if (c.referenceByQemu) {
        run(folder.path, std::string("qemu-img convert -O raw ") + c.file + " reference.raw");
        reference = "reference.raw";
    }
    const std::vector<uint8_t> expected = contents(folder / reference);
    FolderFiles named(folder.path);
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(open(folder, c.file, named, disk), disks::Fault::none);
    ASSERT_EQ(disk->size(), expected.size());
    // In one read, then in pieces that start and end anywhere in a cluster or grain.
    std::vector<uint8_t> whole(expected.size());
    ASSERT_EQ(disk->read(0, whole.data(), whole.size()), disks::Fault::none);
    EXPECT_TRUE(whole == expected) << "one read";
    std::vector<uint8_t> pieces(expected.size());
    for (uint64_t at = 0; at < pieces.size(); at += 12345) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(12345, pieces.size() - at));
        ASSERT_EQ(disk->read(at, pieces.data() + at, count), disks::Fault::none) << at;
    }
    EXPECT_TRUE(pieces == expected) << "in pieces";
    uint8_t past[2];
    EXPECT_EQ(disk->read(expected.size() - 1, past, 2), disks::Fault::sectorNotFound);
}

// The image of `c` cut at 40 places over its length and in its first sectors: every reading of
// the whole disk ends in error 57, or, where the part cut off held nothing the disk needs (the
// end-of-stream marker of a VMDK stream), in the disk's own bytes; never in other bytes.
inline void expectCutsRefused(const SameBytesCase& c) {
    Folder folder;
    run(folder.path, c.make);
    std::string reference = std::filesystem::exists(folder / "reference.raw") ? "reference.raw" : "disk.img";
    if (c.referenceByQemu) {
        run(folder.path, std::string("qemu-img convert -O raw ") + c.file + " reference.raw");
        reference = "reference.raw";
    }
    const std::vector<uint8_t> expected = contents(folder / reference);
    const std::vector<uint8_t> whole = contents(folder / c.file);
    std::vector<size_t> cuts = {4, 40, 100, 500, 1000, 3000};
    for (size_t i = 1; i < 34; ++i) cuts.push_back(whole.size() * i / 34);
    cuts.push_back(whole.size() - 1);
    for (const size_t cut : cuts) {
        store(folder / c.file, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
        std::vector<uint8_t> read;
        const int error = errorNumber(readAll(folder, c.file, read));
        if (error == 0) {
            EXPECT_TRUE(read == expected) << "cut at " << cut << " read as other bytes";
        } else {
            EXPECT_EQ(error, 57) << "cut at " << cut;
        }
    }
}

// A 2 TiB image `big` made by `make`, with one sector written 1 KiB before its end: the disk
// opens and reads at both ends.
inline void expectTwoTebibytes(const std::string& make) {
    Folder folder;
    run(folder.path, make + " && qemu-io -c 'write -P 0x77 2199023254528 512' big >/dev/null");
    FolderFiles named(folder.path);
    std::unique_ptr<disks::ByteSource> disk;
    ASSERT_EQ(open(folder, "big", named, disk), disks::Fault::none);
    ASSERT_EQ(disk->size(), uint64_t{2} << 40);
    std::vector<uint8_t> sectors(1024, 0xEE);
    ASSERT_EQ(disk->read(0, sectors.data(), 512), disks::Fault::none);
    EXPECT_EQ(std::vector<uint8_t>(sectors.begin(), sectors.begin() + 512), std::vector<uint8_t>(512, 0));
    ASSERT_EQ(disk->read(disk->size() - 1024, sectors.data(), 1024), disks::Fault::none);
    EXPECT_EQ(std::vector<uint8_t>(sectors.begin(), sectors.begin() + 512), std::vector<uint8_t>(512, 0x77));
    EXPECT_EQ(std::vector<uint8_t>(sectors.begin() + 512, sectors.end()), std::vector<uint8_t>(512, 0));
}

// A damaged image: made by `make`, then `damage` done to the bytes of `file` (when set); reading
// the whole disk gives error `error` (0: it reads, as disk.img).
struct DamageCase {
    const char* name;
    std::string make;
    const char* file;
    std::function<void(std::vector<uint8_t>&)> damage;
    int error;
};

inline void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

inline void expectError(const DamageCase& c) {
    Folder folder;
    run(folder.path, c.make);
    if (c.damage) {
        std::vector<uint8_t> bytes = contents(folder / c.file);
        c.damage(bytes);
        store(folder / c.file, bytes);
    }
    std::vector<uint8_t> read;
    EXPECT_EQ(errorNumber(readAll(folder, c.file, read)), c.error);
    if (c.error == 0) {
        EXPECT_TRUE(read == contents(folder / "disk.img"));
    }
}

// A damage that cuts the file to `share` of its length.
inline std::function<void(std::vector<uint8_t>&)> cutTo(double share) {
    return [share](std::vector<uint8_t>& bytes) { bytes.resize(static_cast<size_t>(bytes.size() * share)); };
}

inline uint64_t bigEndianAt(const std::vector<uint8_t>& bytes, size_t at, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes.at(at + i);
    return value;
}
inline void putBigEndian(std::vector<uint8_t>& bytes, size_t at, unsigned width, uint64_t value) {
    for (unsigned i = width; i-- > 0; value >>= 8) bytes.at(at + i) = static_cast<uint8_t>(value);
}
inline uint64_t littleEndianAt(const std::vector<uint8_t>& bytes, size_t at, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = width; i-- > 0;) value = value << 8 | bytes.at(at + i);
    return value;
}
inline void putLittleEndian(std::vector<uint8_t>& bytes, size_t at, unsigned width, uint64_t value) {
    for (unsigned i = 0; i < width; ++i, value >>= 8) bytes.at(at + i) = static_cast<uint8_t>(value);
}

}  // namespace qemuImages
