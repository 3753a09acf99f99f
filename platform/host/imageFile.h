// The bytes of a disk image file on the host, read only: what a drive's sectors come from.
// POSIX details only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/dosResult.h"

class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens the image for reading only; its size is taken once, as a disk's size is fixed.
    DosResult open(const std::string& path);
    // Over a descriptor the caller keeps open (the fuzz harness).
    void adopt(int descriptor, uint64_t size);

    uint64_t size() const { return bytes; }
    // Exactly `count` bytes from `offset`; a sector beyond the image's end is not there to read.
    DosResult read(uint64_t offset, uint8_t* buffer, size_t count) const;

    // Host system calls made so far.
    mutable uint64_t systemCalls = 0;

private:
    int descriptor = -1;
    bool owned = false;
    uint64_t bytes = 0;
};
