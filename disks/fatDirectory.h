// Finding a DOS full name's parts in the folders of a FAT volume, as DOS finds them on its disks:
// by the 8.3 entry, and also by a long-name entry without regard to case, as host folders are
// matched. The rules of a name part are dosNames.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disks/dosNames.h"
#include "disks/fatVolume.h"

namespace disks {

struct FatEntry {
    uint8_t attributes = 0x10;  // the root: a folder
    uint32_t firstCluster = 0;
    uint32_t size = 0;

    bool isFolder() const { return (attributes & 0x10) != 0; }
};

// The 11 bytes of an 8.3 directory entry that a name part's 8.3 form stands for (blank padded),
// or "" when no 8.3 entry can have it.
std::string paddedNameOf(const std::string& dosName);

// What a look-up found when the disk could be read: a file, or the refusal DOS gives.
enum class LookUp : uint8_t {
    found,
    fileNotFound,  // the last part is not there
    pathNotFound,  // a folder on the way is not there, or is a file
    notAFile,      // the last part is a folder (the root among them): access denied
};

// The entry `parts` name from the root, in `answer`; a fault of the disk on the way is the result.
Fault lookUpOnVolume(const FatVolume& volume, const std::vector<NamePart>& parts, FatEntry& found, LookUp& answer);

}  // namespace disks
