// Drive letters whose HALVO_DRIVE_x names a regular file: a disk image in any container format the
// disks library reads, read only, mounted at the first open on the drive and kept for the run.
// The files are opened here and handed to the library, which reads the format, the partition
// table and the volume; what it answers is told to DOS here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "disks/byteSource.h"
#include "disks/fatVolume.h"
#include "platform/host/dosResult.h"
#include "platform/host/hostDrives.h"
#include "platform/host/imageChain.h"

// A file open on an image: where its data lies and how far its chain has been followed.
struct FileOnImage {
    const disks::FatVolume* volume;
    disks::FatChain chain;
    uint32_t size;

    DosResult read(uint64_t position, uint8_t* buffer, size_t count, size_t& delivered) {
        return dosResultOf(volume->readFile(chain, size, position, buffer, count, delivered));
    }
    // Where the byte at `position` lies on the disk; 0 when its cluster is not known yet.
    uint64_t imageOffsetOf(uint64_t position) { return volume->diskOffsetOf(chain, size, position); }
};

class ImageDrives {
public:
    explicit ImageDrives(const HostDrives& drives) : drives(drives) {}

    // Whether the drive's folder names a regular file, asked of the host once per drive; a host
    // that cannot tell answers as it would for a folder.
    DosResult isImage(DriveLetter drive, bool& image);
    // Opens `fullName` on the image of its drive.
    DosResult open(DriveLetter drive, const char* fullName, std::unique_ptr<FileOnImage>& file);

    uint64_t systemCalls() const;

private:
    struct Drive {
        std::optional<bool> image;
        uint64_t systemCalls = 0;
        std::unique_ptr<ImageChain> files;
        std::unique_ptr<disks::ByteSource> disk;  // decoded from its container
        std::unique_ptr<disks::FatVolume> volume;
        DosResult mounted;  // a failed mount answers every later open alike
        bool tried = false;
    };
    disks::Fault mount(DriveLetter drive);

    const HostDrives& drives;
    std::array<Drive, DriveLetter::count> letters;
};
