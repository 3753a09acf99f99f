// DOS file handles over host file descriptors, read-only, with a large read-ahead per handle.
// POSIX details only; the channel rules live in services/.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host/dosResult.h"
#include "platform/host/hostDrives.h"

class HostFiles {
public:
    // A DOS read of 512 bytes is served from this much read ahead, so a large file costs few calls.
    static constexpr size_t readAheadBytes = 64 * 1024;
    static constexpr uint16_t firstHandle = 5;  // 0 to 4 are DOS's standard handles
    static constexpr uint16_t handleLimit = 255;

    // The read-ahead is memory the machine gives, as DOS gives a program its memory.
    HostFiles(HostDrives drives, Machine& memory) : drives(std::move(drives)), memory(memory) {}
    ~HostFiles();

    const HostDrives& driveMap() const { return drives; }

    DosResult open(const char* fullName, uint16_t& handle);
    // Mostly the bytes lie in the read-ahead already: taken from it here, without a call.
    DosResult read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered) {
        OpenFile* file = fileOf(handle);
        if (file != nullptr && file->position - file->readAheadStart < file->readAheadCount) {
            takeFromReadAhead(*file, buffer, count, delivered);
            return {};
        }
        return readThrough(handle, buffer, count, delivered);
    }
    DosResult move(uint16_t handle, uint8_t method, int32_t distance, uint32_t& position);
    DosResult close(uint16_t handle);
    bool isOpen(uint16_t handle) const;
    uint8_t driveOf(uint16_t handle) const;

    // Host system calls made on files so far: open, fstat, pread, close.
    uint64_t systemCalls = 0;

private:
    struct OpenFile {
        int descriptor;
        uint8_t drive;
        uint64_t position = 0;
        uint8_t* readAhead = nullptr;  // readAheadBytes, taken at the first read
        uint64_t readAheadStart = 0;
        size_t readAheadCount = 0;
    };
    OpenFile* fileOf(uint16_t handle) const {
        if (handle < firstHandle || static_cast<size_t>(handle - firstHandle) >= files.size()) return nullptr;
        return files[handle - firstHandle].get();
    }
    // The bytes from the file's position on, as many as the read-ahead holds of them.
    static void takeFromReadAhead(OpenFile& file, uint8_t* buffer, uint16_t count, uint16_t& delivered) {
        const size_t offset = file.position - file.readAheadStart;
        const size_t available = file.readAheadCount - offset;
        const size_t taken = available < count ? available : count;
        memcpy(buffer, file.readAhead + offset, taken);
        file.position += taken;
        delivered = static_cast<uint16_t>(taken);
    }
    DosResult readThrough(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered);

    void release(OpenFile& file);

    HostDrives drives;
    Machine& memory;
    std::vector<std::unique_ptr<OpenFile>> files;  // index = handle - firstHandle
};
