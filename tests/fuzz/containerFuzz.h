// Any bytes as a file of one container format: the open and every read of the disk end in bytes
// or a fault, never a crash, a hang or an allocation the file's fields ask for; two reads of the
// same bytes in other pieces give the same bytes. The parents and extents a file names are the
// same bytes again, so a chain or a descriptor reaches the reader once more, up to the chain's limit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "disks/containers.h"

namespace containerFuzz {

// The input's bytes, not copied: a descriptor may name thousands of extents.
class Borrowed : public disks::ByteSource {
public:
    Borrowed(const uint8_t* data, size_t size) : data(data), bytes(size) {}
    uint64_t size() const override { return bytes; }
    disks::Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > bytes || count > bytes - offset) return disks::Fault::sectorNotFound;
        if (count != 0) std::memcpy(buffer, data + offset, count);
        return disks::Fault::none;
    }

private:
    const uint8_t* data;
    size_t bytes;
};

class SameFiles : public disks::NamedFiles {
public:
    SameFiles(const uint8_t* data, size_t size) : data(data), bytes(size) {}
    disks::Fault openParent(unsigned, std::string_view, std::unique_ptr<disks::ByteSource>& parent) override {
        parent = std::make_unique<Borrowed>(data, bytes);
        return disks::Fault::none;
    }
    disks::Fault openExtent(unsigned, std::string_view name, std::unique_ptr<disks::ByteSource>& extent) override {
        if (name.empty() || name.front() == 'm') return disks::Fault::notReady;  // some are missing
        extent = std::make_unique<Borrowed>(data, bytes);
        return disks::Fault::none;
    }

private:
    const uint8_t* data;
    size_t bytes;
};

[[noreturn]] inline void fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

inline void expectKnown(disks::Fault fault) {
    if (fault > disks::Fault::generalFailure) fail("a fault of no known kind");
}

inline int fuzzContainer(disks::Format format, const uint8_t* data, size_t size) {
    SameFiles named(data, size);
    std::unique_ptr<disks::ByteSource> disk;
    const disks::Fault opened = disks::openContainer(format, std::make_unique<Borrowed>(data, size), 0, named, disk);
    expectKnown(opened);
    if (opened != disks::Fault::none) return 0;
    if (!disk) fail("opened without a disk");
    // The first MiB in pieces of 64 KiB, then the same again in odd pieces; the end and the middle.
    constexpr size_t span = 1 << 20, piece = 1 << 16;
    const uint64_t length = disk->size() < span ? disk->size() : span;
    std::vector<uint8_t> first(length), second(length);
    std::vector<bool> read(length / piece + 1);
    for (uint64_t at = 0; at < length; at += piece) {
        const size_t count = static_cast<size_t>(length - at < piece ? length - at : piece);
        const disks::Fault fault = disk->read(at, first.data() + at, count);
        expectKnown(fault);
        read[at / piece] = fault == disks::Fault::none;
    }
    for (uint64_t at = 0; at < length; at += 12345) {
        const size_t count = static_cast<size_t>(length - at < 12345 ? length - at : 12345);
        const disks::Fault fault = disk->read(at, second.data() + at, count);
        expectKnown(fault);
        if (fault != disks::Fault::none) continue;
        for (uint64_t p = at / piece; p <= (at + count - 1) / piece; ++p) {
            if (!read[p]) continue;
            const uint64_t from = at > p * piece ? at : p * piece;
            const uint64_t to = at + count < (p + 1) * piece ? at + count : (p + 1) * piece;
            if (std::memcmp(first.data() + from, second.data() + from, to - from) != 0) fail("two reads gave other bytes");
        }
    }
    uint8_t sector[512];
    if (disk->size() >= 512) {
        expectKnown(disk->read(disk->size() - 512, sector, 512));
        expectKnown(disk->read(disk->size() / 2 & ~uint64_t{511}, sector, 512));
    }
    if (disk->read(disk->size(), sector, 1) != disks::Fault::sectorNotFound) fail("a byte past the disk's end");
    return 0;
}

}  // namespace containerFuzz
