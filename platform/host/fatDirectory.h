// Finding a DOS full name's parts in the folders of a FAT volume, as DOS finds them on its disks:
// by the 8.3 entry, and also by a long-name entry without regard to case, as host folders are
// matched. POSIX details only; the DOS naming rules live in services/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/dosResult.h"
#include "platform/host/fatVolume.h"
#include "platform/host/hostDrives.h"

struct FatEntry {
    uint8_t attributes = 0x10;  // the root: a folder
    uint32_t firstCluster = 0;
    uint32_t size = 0;

    bool isFolder() const { return (attributes & 0x10) != 0; }
};

// The 11 bytes of an 8.3 directory entry that a name part's 8.3 form stands for (blank padded),
// or "" when no 8.3 entry can have it.
std::string paddedNameOf(const std::string& dosName);

// The entry `components` name from the root: file not found, path not found, access denied for a
// folder where the last part names a file, or a device failure of the disk on the way.
DosResult lookUpOnVolume(const FatVolume& volume, const std::vector<NamePart>& parts, FatEntry& found);
