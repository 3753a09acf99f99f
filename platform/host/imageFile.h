// A disk image file on the host as the disks library's byte source: opened read only, read with
// pread, never written. POSIX details only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "disks/byteSource.h"

class ImageFile : public disks::ByteSource {
public:
    // Its system calls are counted into `systemCalls`, which outlives it.
    explicit ImageFile(uint64_t& systemCalls) : systemCalls(systemCalls) {}
    ~ImageFile() override;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens the file for reading only; its size is taken once, as a disk's size is fixed. A file
    // that is not there is a drive without its disk (not ready); one that cannot be opened, or is
    // no regular file, a disk that fails.
    disks::Fault open(const std::string& path);

    uint64_t size() const override { return bytes; }
    // Exactly `count` bytes from `offset`; a sector beyond the file's end is not there to read.
    disks::Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override;

    // The file's device and inode, to tell one file under two names.
    dev_t device = 0;
    ino_t inode = 0;

private:
    uint64_t& systemCalls;
    int descriptor = -1;
    uint64_t bytes = 0;
};
