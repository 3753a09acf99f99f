// DOS file handles over host file descriptors, read-only, with a large read-ahead per handle.
// POSIX details only; the channel rules live in services/.
#pragma once

#include <cstdint>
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

    explicit HostFiles(HostDrives drives) : drives(std::move(drives)) {}
    ~HostFiles();

    const HostDrives& driveMap() const { return drives; }

    DosResult open(const char* fullName, uint16_t& handle);
    DosResult read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered);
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
        std::vector<uint8_t> readAhead;
        uint64_t readAheadStart = 0;
        size_t readAheadCount = 0;
    };
    OpenFile* fileOf(uint16_t handle) const;

    HostDrives drives;
    std::vector<std::unique_ptr<OpenFile>> files;  // index = handle - firstHandle
};
