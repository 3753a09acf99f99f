// Reading a disk image file with pread, never writing it.
#include "platform/host/imageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/hostCalls.h"
#include "platform/host/retried.h"

ImageFile::~ImageFile() {
    if (descriptor >= 0) hostCalls.close(descriptor);
}

disks::Fault ImageFile::open(const std::string& path) {
    // Not blocking: a FIFO named where a disk should be must not hang the open.
    const int opened = retried([&] {
        ++systemCalls;
        return hostCalls.open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    });
    // The image went away since it was found, or may not be read: like a drive without its disk.
    if (opened < 0 && (errno == ENOENT || errno == ENOTDIR || errno == EACCES)) return disks::Fault::notReady;
    // A disk that cannot be read at all.
    if (opened < 0) return disks::Fault::generalFailure;
    struct stat info {};
    ++systemCalls;
    if (retried([&] { return hostCalls.fstat(opened, &info); }) != 0 || !S_ISREG(info.st_mode)) {
        hostCalls.close(opened);
        return disks::Fault::generalFailure;
    }
    descriptor = opened;
    bytes = static_cast<uint64_t>(info.st_size);
    device = info.st_dev;
    inode = info.st_ino;
    return disks::Fault::none;
}

disks::Fault ImageFile::read(uint64_t offset, uint8_t* buffer, size_t count) const {
    if (offset > bytes || count > bytes - offset) return disks::Fault::sectorNotFound;
    size_t done = 0;
    while (done < count) {
        const ssize_t got = retried([&] {
            ++systemCalls;
            return hostCalls.pread(descriptor, buffer + done, count - done, static_cast<off_t>(offset + done));
        });
        if (got < 0) return disks::Fault::readFault;
        // Shorter than when it was opened: the sector is gone.
        if (got == 0) return disks::Fault::sectorNotFound;
        done += static_cast<size_t>(got);
    }
    return disks::Fault::none;
}
