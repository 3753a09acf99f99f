// Any bytes as a disk image, through the disks library alone: its container format found and
// opened (a parent or an extent asked for is not there), the FAT partition the last byte picks
// found and mounted, and the names a check uses looked up and read. Every step ends in an answer
// or a fault the library names; a file is read to its size or to a fault, never past it; and a
// file that the harness's second reader reads whole has exactly its bytes.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "byteSources.h"
#include "disks/containers.h"
#include "disks/fatDirectory.h"
#include "disks/partitions.h"
#include "imageReference.h"

namespace {

const std::vector<std::vector<std::string>> names = {
    {"HALVO.CFG"}, {"ORIG", "IBMBIO.COM"}, {"ORIG", "IBMDOS.COM"}, {"ORIGINAL.S", "COMMAND.COM"}, {"ORIG"},
    {"ORIG", "SUB", "DEEP", "FILE.TXT"}};

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

void expectFault(disks::Fault fault) {
    if (static_cast<int>(fault) > static_cast<int>(disks::Fault::generalFailure)) fail("a fault of no kind");
}

// None of the files a container names is there.
class NoFiles : public disks::NamedFiles {
public:
    disks::Fault openParent(unsigned, std::string_view, std::unique_ptr<disks::ByteSource>&) override {
        return disks::Fault::notReady;
    }
    disks::Fault openExtent(unsigned, std::string_view, std::unique_ptr<disks::ByteSource>&) override {
        return disks::Fault::notReady;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto file = std::make_unique<MemoryBytes>(std::vector<uint8_t>(data, data + size));
    disks::Format format = disks::Format::raw;
    disks::Fault fault = disks::detectFormat(*file, format);
    expectFault(fault);
    if (fault != disks::Fault::none) return 0;
    NoFiles named;
    std::unique_ptr<disks::ByteSource> disk;
    fault = disks::openContainer(format, std::move(file), 0, named, disk);
    expectFault(fault);
    if (fault != disks::Fault::none) return 0;
    if (!disk) fail("a disk opened without its bytes");
    // The last byte picks the partition: 1 mostly, sometimes the next or none.
    const unsigned partition = size == 0 ? 1 : (data[size - 1] % 4 + 1) % 4;
    uint64_t offset = 0;
    fault = disks::findFatVolume(*disk, partition, offset);
    expectFault(fault);
    if (fault != disks::Fault::none) return 0;
    std::unique_ptr<disks::FatVolume> volume;
    fault = disks::FatVolume::mount(*disk, offset, volume);
    expectFault(fault);
    if (fault != disks::Fault::none) return 0;
    const imageReference::Volume reference(bytes);
    for (const std::vector<std::string>& parts : names) {
        std::vector<disks::NamePart> asked;
        for (const std::string& part : parts) asked.push_back({part, disks::eightThreeOf(part)});
        disks::FatEntry entry;
        disks::LookUp answer = disks::LookUp::found;
        fault = disks::lookUpOnVolume(*volume, asked, entry, answer);
        expectFault(fault);
        if (fault != disks::Fault::none || answer != disks::LookUp::found) continue;
        disks::FatChain chain = volume->chainFrom(entry.firstCluster);
        std::string read;
        std::vector<uint8_t> buffer(3000);
        for (;;) {
            size_t delivered = 0;
            fault = volume->readFile(chain, entry.size, read.size(), buffer.data(), buffer.size(), delivered);
            expectFault(fault);
            if (fault != disks::Fault::none || delivered == 0) break;
            if (delivered > buffer.size()) fail("more bytes than asked for");
            read.append(reinterpret_cast<const char*>(buffer.data()), delivered);
            if (read.size() > entry.size) fail("more bytes than the file's size");
        }
        if (fault == disks::Fault::none && read.size() != entry.size) fail("data short of the size without a fault");
        if (fault == disks::Fault::none && format == disks::Format::raw && partition == 1) {
            const std::optional<std::string> expected = reference.read(parts);
            if (expected && *expected != read) fail("other bytes than the second reader's");
        }
    }
    return 0;
}
