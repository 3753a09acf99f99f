// Opening host files read-only, never blocking, and reading them through a read-ahead.
#include "platform/host/hostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/hostCalls.h"
#include "platform/host/retried.h"
#include "platform/machine.h"

HostFiles::~HostFiles() {
    for (auto& file : files) {
        if (file) release(*file);
    }
}

void HostFiles::release(OpenFile& file) {
    if (file.descriptor >= 0) hostCalls.close(file.descriptor);  // a read-only descriptor has nothing to flush
    file.descriptor = -1;
    if (file.readAhead != nullptr) memory ? memory->freeMemory(file.readAhead) : free(file.readAhead);
    file.readAhead = nullptr;
}

bool HostFiles::isOpen(uint16_t handle) const { return fileOf(handle) != nullptr; }

DriveLetter HostFiles::driveOf(uint16_t handle) const {
    const OpenFile* file = fileOf(handle);
    return file ? file->drive : DriveLetter(0);
}

DosResult HostFiles::open(const char* fullName, uint16_t& handle) {
    size_t slot = 0;
    while (slot < files.size() && files[slot]) ++slot;
    const bool slotFree = slot + firstHandle <= handleLimit;

    const std::optional<DriveLetter> drive = DriveLetter::ofName(fullName);
    if (!drive) return DosResult::refused(dosError::pathNotFound);
    bool image = false;
    const DosResult kind = images.isImage(*drive, image);
    if (!kind.succeeded()) return kind;
    if (image) {
        auto file = std::make_unique<OpenFile>();
        file->descriptor = -1;
        const DosResult opened = images.open(*drive, fullName, file->onImage);
        if (!opened.succeeded()) return opened;
        if (!slotFree) return DosResult::refused(dosError::tooManyOpenFiles);
        file->drive = *drive;
        if (slot == files.size()) files.emplace_back();
        files[slot] = std::move(file);
        handle = static_cast<uint16_t>(slot + firstHandle);
        return {};
    }

    const HostLookup lookup = lookUpFullName(drives, *drive, fullName);
    if (!lookup.result.succeeded()) return lookup.result;
    if (!slotFree) return DosResult::refused(dosError::tooManyOpenFiles);

    // Read only, never created or truncated; non-blocking and without taking a controlling
    // terminal, so that a FIFO or a device named here cannot hang the open.
    const int descriptor = retried([&] {
        ++systemCalls;
        return hostCalls.open(lookup.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (descriptor < 0) return dosResultFor(errno, true);
    struct stat info {};
    ++systemCalls;
    if (retried([&] { return hostCalls.fstat(descriptor, &info); }) != 0) {
        const int error = errno;
        hostCalls.close(descriptor);
        return dosResultFor(error, true);
    }
    if (!S_ISREG(info.st_mode)) {
        hostCalls.close(descriptor);
        return DosResult::refused(dosError::accessDenied);  // only regular files open
    }

    auto file = std::make_unique<OpenFile>();
    file->descriptor = descriptor;
    file->size = static_cast<uint64_t>(info.st_size);
    file->drive = *drive;
    if (slot == files.size()) files.emplace_back();
    files[slot] = std::move(file);
    handle = static_cast<uint16_t>(slot + firstHandle);
    return {};
}

DosResult HostFiles::refill(OpenFile& file) {
    if (file.readAhead == nullptr) {
        const size_t bytes = readAheadBytes + cacheLineBytes;
        file.readAhead = static_cast<uint8_t*>(memory ? memory->allocateMemory(bytes) : malloc(bytes));
        if (file.readAhead == nullptr) return DosResult::refused(dosError::insufficientMemory);
    }
    ssize_t got;
    if (file.onImage) {
        // The bytes land as they lie in the image's cache lines, which the host copies fastest.
        file.readAheadSkew = file.onImage->imageOffsetOf(file.position) % cacheLineBytes;
        size_t taken = 0;
        const DosResult read =
            file.onImage->read(file.position, file.readAhead + file.readAheadSkew, readAheadBytes, taken);
        if (!read.succeeded()) return read;
        got = static_cast<ssize_t>(taken);
    } else {
        got = retried([&] {
            ++systemCalls;
            return hostCalls.pread(file.descriptor, file.readAhead, readAheadBytes, static_cast<off_t>(file.position));
        });
        if (got < 0) return dosResultFor(errno, true);
        // A file that ends before the size it had when DOS last told it has lost its bytes meanwhile
        // (cut short while halvo reads it): as on a disk whose sectors are gone.
        if (static_cast<size_t>(got) < readAheadBytes && file.position + static_cast<uint64_t>(got) < file.size) {
            return DosResult::deviceFailure(criticalCode::sectorNotFound);
        }
    }
    file.readAheadStart = file.position;
    file.readAheadCount = static_cast<size_t>(got);
    file.endMet = static_cast<size_t>(got) < readAheadBytes;
    return {};
}

const uint8_t* HostFiles::holdAhead(uint16_t handle, uint16_t kept, uint32_t wanted, uint32_t& ahead) {
    ahead = 0;
    OpenFile* file = fileOf(handle);
    if (file == nullptr || file->readAhead == nullptr || file->position < kept ||
        file->position - kept < file->readAheadStart || file->position > file->readAheadStart + file->readAheadCount) {
        return nullptr;  // the position moved away from what is held
    }
    const uint64_t lastRead = file->position - kept;
    const size_t keepFrom = static_cast<size_t>(lastRead - file->readAheadStart);
    // A file on an image keeps its bytes where the image's cache lines put them: it gathers nothing.
    if (heldAhead(*file) < wanted && !file->endMet && keepFrom > 0 && !file->onImage) {
        // The last read's bytes and those behind them move to the front; the rest is read behind them.
        uint8_t* const data = file->readAhead;
        const size_t moved = file->readAheadCount - keepFrom;
        memmove(data, data + keepFrom, moved);
        file->readAheadStart = lastRead;
        file->readAheadCount = moved;
        const ssize_t got = retried([&] {
            ++systemCalls;
            return hostCalls.pread(file->descriptor, data + moved, readAheadBytes - moved,
                                   static_cast<off_t>(file->readAheadStart + moved));
        });
        if (got > 0) file->readAheadCount += static_cast<size_t>(got);
        file->endMet = got < static_cast<ssize_t>(readAheadBytes - moved);
    }
    ahead = static_cast<uint32_t>(heldAhead(*file));
    return aheadBytes(*file) + static_cast<size_t>(lastRead - file->readAheadStart);
}

// Past the read-ahead: the next read-ahead is read from the position on.
DosResult HostFiles::readThrough(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered) {
    delivered = 0;
    OpenFile* file = fileOf(handle);
    if (file == nullptr) return DosResult::refused(dosError::invalidHandle);
    const DosResult result = refill(*file);
    if (!result.succeeded()) return result;
    takeFromReadAhead(*file, buffer, count, delivered);
    return {};
}

DosResult HostFiles::movePointer(uint16_t handle, uint8_t method, int32_t distance, uint32_t& position) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) return DosResult::refused(dosError::invalidHandle);
    int64_t base = 0;
    if (method == 1) {
        base = static_cast<int64_t>(file->position);
    } else if (method == 2) {
        // The size at this moment: the file may have grown or shrunk since it was opened.
        struct stat info {};
        if (file->onImage) {
            base = file->onImage->size;  // the image is read only, so it stays as its entry says
        } else {
            ++systemCalls;
            if (retried([&] { return hostCalls.fstat(file->descriptor, &info); }) != 0) return dosResultFor(errno, true);
            base = info.st_size;
            file->size = static_cast<uint64_t>(info.st_size);
        }
    } else if (method != 0) {
        return DosResult::refused(dosError::invalidFunction);
    }
    const int64_t target = base + distance;
    if (target < 0 || target > 0xFFFFFFFFll) return DosResult::refused(dosError::invalidFunction);  // beyond DOS's 32 bits
    file->position = static_cast<uint64_t>(target);
    position = static_cast<uint32_t>(target);
    return {};
}

DosResult HostFiles::close(uint16_t handle) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) return DosResult::refused(dosError::invalidHandle);
    if (file->descriptor >= 0) ++systemCalls;
    release(*file);
    files[handle - firstHandle].reset();
    return {};
}
