// Disks in the container formats, made at test time from raw FAT disks with the tools people
// make them with (mkfs.fat and mtools, qemu-img, dsktrans), and the checks every format shares:
// a disk reads exactly the bytes of the raw disk it was made from, or refuses.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "byteSources.h"
#include "disks/containers.h"

// A temporary folder that goes away with the test.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvo-disks-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command of the image tools, its output dropped; fails the test when it fails.
inline void tool(const std::string& command) {
    const std::string full = "export PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1; (" + command + ") >/dev/null 2>&1";
    const int status = std::system(full.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

inline std::string missingFormatTool() {
    for (const char* name : {"mkfs.fat", "mcopy", "qemu-img", "dsktrans"}) {
        const std::string probe = std::string("PATH=\"$PATH:/usr/sbin:/sbin\" command -v ") + name + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) return name;
    }
    return "";
}

// CI insists on the tools; elsewhere the tests that need them skip.
#define SKIP_WITHOUT_FORMAT_TOOLS()                                                  \
    do {                                                                             \
        const std::string missing = missingFormatTool();                             \
        if (!missing.empty()) {                                                      \
            if (getenv("CI") != nullptr) FAIL() << missing << " is not installed";   \
            GTEST_SKIP() << missing << " is not installed";                          \
        }                                                                            \
    } while (false)

// A FAT disk of `kilobytes` with files of varied bytes in it, so that no block of the formats is
// all zeros by chance; `seed` makes another disk's files.
inline void makeRawDisk(const Scratch& work, const std::string& name, int kilobytes, const std::string& format,
                        unsigned seed = 1) {
    std::vector<uint8_t> contents(kilobytes * 1024 / 3);
    uint32_t state = seed * 2654435761u;
    for (uint8_t& byte : contents) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    writeFile(work / "contents", contents);
    tool("mkfs.fat -C " + format + " '" + (work / name) + "' " + std::to_string(kilobytes) + " && mcopy -i '" +
         (work / name) + "' '" + (work / "contents") + "' ::DATA.BIN && mcopy -i '" + (work / name) + "' '" +
         (work / "contents") + "' ::COPY.BIN");
}

// The disk in `path`, its format found by its bytes; parents and extents looked up in `named`.
inline disks::Fault openDisk(const std::string& path, disks::NamedFiles& named, std::unique_ptr<disks::ByteSource>& disk) {
    auto file = std::make_unique<FileBytes>(path);
    disks::Format format;
    if (const disks::Fault fault = disks::detectFormat(*file, format); fault != disks::Fault::none) return fault;
    return disks::openContainer(format, std::move(file), 0, named, disk);
}

inline disks::Fault openBytes(std::vector<uint8_t> bytes, disks::NamedFiles& named, std::unique_ptr<disks::ByteSource>& disk) {
    auto file = std::make_unique<MemoryBytes>(std::move(bytes));
    disks::Format format;
    if (const disks::Fault fault = disks::detectFormat(*file, format); fault != disks::Fault::none) return fault;
    return disks::openContainer(format, std::move(file), 0, named, disk);
}

// The disk reads the raw disk's bytes: in one piece, and in odd-sized pieces at odd places that
// cross every block and sector edge. A disk may be longer than the raw one (qemu-img rounds a VHD
// up to whole cylinders) by zeros only.
inline void expectSameBytes(const disks::ByteSource& disk, const std::vector<uint8_t>& raw) {
    ASSERT_GE(disk.size(), raw.size());
    std::vector<uint8_t> whole(disk.size());
    ASSERT_EQ(disk.read(0, whole.data(), whole.size()), disks::Fault::none);
    ASSERT_TRUE(std::equal(raw.begin(), raw.end(), whole.begin())) << "the disk differs from the raw disk";
    EXPECT_TRUE(std::all_of(whole.begin() + static_cast<ptrdiff_t>(raw.size()), whole.end(), [](uint8_t b) { return b == 0; }));
    std::vector<uint8_t> piece(70001);
    for (uint64_t offset = 333; offset < raw.size(); offset += piece.size()) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(piece.size(), raw.size() - offset));
        ASSERT_EQ(disk.read(offset, piece.data(), count), disks::Fault::none) << offset;
        ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + static_cast<ptrdiff_t>(count), raw.begin() + static_cast<ptrdiff_t>(offset)))
            << "at " << offset;
    }
    EXPECT_EQ(disk.read(disk.size() - 1, piece.data(), 2), disks::Fault::sectorNotFound);
}

// What a damaged file may give: each piece of the disk the raw disk's bytes or a refusal, never
// other bytes. Gives how many pieces were refused.
inline size_t expectBytesOrFault(const disks::ByteSource& disk, const std::vector<uint8_t>& raw) {
    size_t refused = 0;
    std::vector<uint8_t> piece(64 * 1024);
    for (uint64_t offset = 0; offset < std::min<uint64_t>(raw.size(), disk.size()); offset += piece.size()) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(piece.size(), raw.size() - offset));
        const disks::Fault fault = disk.read(offset, piece.data(), count);
        if (fault != disks::Fault::none) {
            ++refused;
            continue;
        }
        EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + static_cast<ptrdiff_t>(count), raw.begin() + static_cast<ptrdiff_t>(offset)))
            << "other bytes at " << offset;
    }
    return refused;
}

// Parents as the host gives them: by the recorded name in the child's folder, or, for a format
// that records none, from the chain the user named; none named is unknown media.
class ChainFiles : public FolderFiles {
public:
    ChainFiles(std::string folder, std::vector<std::string> chain = {}) : FolderFiles(folder), folder(folder), chain(std::move(chain)) {}
    disks::Fault openParent(unsigned child, std::string_view name, std::unique_ptr<disks::ByteSource>& parent) override {
        if (!name.empty()) return FolderFiles::openParent(child, name, parent);
        if (child >= chain.size()) return disks::Fault::unknownMedia;
        auto opened = std::make_unique<FileBytes>(folder + "/" + chain[child]);
        if (!opened->opened()) return disks::Fault::notReady;
        parent = std::move(opened);
        return disks::Fault::none;
    }

private:
    std::string folder;
    std::vector<std::string> chain;
};
