// DOS file handles over host file descriptors or files on disk images, read-only, with a large
// read-ahead per handle.
// Handles, descriptors and the read-ahead only; what a channel makes of the bytes (text, Ctrl-Z,
// the buffer) is services/'s.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host/dosResult.h"
#include "platform/host/hostDrives.h"
#include "platform/host/imageDrives.h"

class HostFiles {
public:
    // A DOS read of 512 bytes is served from this much read ahead, so a large file costs few calls.
    static constexpr size_t readAheadBytes = 256 * 1024;
    static constexpr size_t cacheLineBytes = 64;
    static constexpr uint16_t firstHandle = 5;  // 0 to 4 are DOS's standard handles
    static constexpr uint16_t handleLimit = 255;

    // The read-ahead is memory the machine gives, as DOS gives a program its memory; without a
    // machine, the C library's.
    explicit HostFiles(HostDrives drives, Machine* memory = nullptr)
        : drives(std::move(drives)), images(this->drives), memory(memory) {}
    ~HostFiles();

    const HostDrives& driveMap() const { return drives; }

    DosResult open(const char* fullName, uint16_t& handle);
    // Mostly the bytes lie in the read-ahead already: taken from it here, without a call.
    DosResult read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered) {
        OpenFile* file = fileOf(handle);
        if (file != nullptr && holdsNext(*file)) {
            takeFromReadAhead(*file, buffer, count, delivered);
            return {};
        }
        return readThrough(handle, buffer, count, delivered);
    }
    // Reads of `count` bytes left in the read-ahead where they lie: the first refills it when it
    // holds nothing more, the others are made only while it holds their bytes. The read-ahead is
    // not touched before the next refill or gathering, so the window stays valid until then; where
    // it lies is the caller's to keep.
    DosResult readWindow(uint16_t handle, uint16_t count, uint16_t reads, ReadWindow& window) {
        OpenFile* file = fileOf(handle);
        if (file == nullptr) return DosResult::refused(dosError::invalidHandle);
        if (!holdsNext(*file)) {
            const DosResult result = refill(*file);
            if (!result.succeeded()) return result;
        }
        const size_t held = heldAhead(*file);
        const uint8_t* const start = aheadBytes(*file) + (file->position - file->readAheadStart);
        // Every read but the last of them delivers its full count; the first may deliver nothing.
        const size_t wanted = static_cast<size_t>(reads) * count;
        const size_t taken = wanted < held ? wanted : held;
        const uint16_t made = taken == 0 ? 1 : static_cast<uint16_t>((taken + count - 1) / count);
        file->position += taken;
        window = ReadWindow{start, static_cast<uint32_t>(taken), made};
        return {};
    }
    // The last `kept` bytes before the position and those behind them; when fewer than `wanted` lie
    // behind, the rest of the read-ahead is gathered behind them first, in one system call.
    const uint8_t* holdAhead(uint16_t handle, uint16_t kept, uint32_t wanted, uint32_t& ahead);
    DosResult movePointer(uint16_t handle, uint8_t method, int32_t distance, uint32_t& position);
    DosResult close(uint16_t handle);
    bool isOpen(uint16_t handle) const;
    DriveLetter driveOf(uint16_t handle) const;  // A: for a handle not open

    // Host system calls made on files so far: open, fstat, pread, close, and those on images.
    uint64_t fileSystemCalls() const { return systemCalls + images.systemCalls(); }

private:
    struct OpenFile {
        int descriptor;                      // -1 for a file on an image
        std::unique_ptr<FileOnImage> onImage;
        DriveLetter drive = DriveLetter(0);
        uint64_t position = 0;
        uint8_t* readAhead = nullptr;  // readAheadBytes and a cache line, taken at the first read
        size_t readAheadSkew = 0;  // where its bytes begin: as a cache line holds the image's
        uint64_t readAheadStart = 0;
        size_t readAheadCount = 0;
        bool endMet = false;      // the last system read stopped short: nothing more to gather ahead
        uint64_t size = 0;        // as DOS last told it (open, a move to the end): the bytes a read may expect
    };
    OpenFile* fileOf(uint16_t handle) const {
        if (handle < firstHandle || static_cast<size_t>(handle - firstHandle) >= files.size()) return nullptr;
        return files[handle - firstHandle].get();
    }
    static const uint8_t* aheadBytes(const OpenFile& file) { return file.readAhead + file.readAheadSkew; }
    static bool holdsNext(const OpenFile& file) { return file.position - file.readAheadStart < file.readAheadCount; }
    static size_t heldAhead(const OpenFile& file) {
        return holdsNext(file) ? file.readAheadCount - (file.position - file.readAheadStart) : 0;
    }
    // The bytes from the file's position on, as many as the read-ahead holds of them.
    static void takeFromReadAhead(OpenFile& file, uint8_t* buffer, uint16_t count, uint16_t& delivered) {
        const size_t offset = file.position - file.readAheadStart;
        const size_t available = file.readAheadCount - offset;
        const size_t taken = available < count ? available : count;
        memcpy(buffer, aheadBytes(file) + offset, taken);
        file.position += taken;
        delivered = static_cast<uint16_t>(taken);
    }
    // The next read-ahead from the position on, in one system call.
    DosResult refill(OpenFile& file);
    DosResult readThrough(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered);
    // Its descriptor closed and its read-ahead given back.
    void release(OpenFile& file);

    uint64_t systemCalls = 0;
    HostDrives drives;
    ImageDrives images;
    Machine* memory;
    std::vector<std::unique_ptr<OpenFile>> files;  // index = handle - firstHandle
};
