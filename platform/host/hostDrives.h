// The host's DOS drives: which folder each letter stands for, and how a DOS full name finds a host file.
// POSIX details only; the DOS naming rules live in services/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/dosResult.h"

struct HostDrives {
    std::array<std::optional<std::string>, 26> folders;  // A: to Z:; a relative folder is taken from the working folder
    // Of a letter whose folder is a disk image: which FAT partition, from 1; 0 names none.
    std::array<unsigned, 26> partitions = filledWith(1);
    uint8_t currentDrive = 2;                            // C:
    // Of C:, "SUB\DIR" or empty for the root; none when the working folder cannot be told.
    std::optional<std::string> currentDirectory = std::string();

    // C: is the working folder unless HALVO_DRIVE_C names another; HALVO_DRIVE_A to _Z map the
    // other letters, HALVO_PARTITION_A to _Z pick a partition of an image.
    static HostDrives fromEnvironment();
    static HostDrives single(const std::string& folderOfC);

private:
    static std::array<unsigned, 26> filledWith(unsigned value) {
        std::array<unsigned, 26> all;
        all.fill(value);
        return all;
    }
};

// What looking a DOS full name up on the host gives: the host path, or why there is none.
struct HostLookup {
    DosResult result;
    std::string hostPath;
};

HostLookup lookUpFullName(const HostDrives& drives, const char* fullName);

// The name a host entry answers to besides its upper-case form: upper case, with a dot before a
// ninth base character; empty when DOS could not name it.
std::string shortFormOf(const std::string& hostName);

// What DOS matches of one part of a name: at most 8 characters before the dot and 3 after it,
// blanks at the end of either dropped, and no dot without an extension ("BACK.UPXY" and
// "BACK .UPX " are "BACK.UPX", "SAVE." is "SAVE"). "." and ".." stay as they are.
std::string eightThreeOf(const std::string& part);

// One part of a DOS full name: as it stands, and the 8.3 form that DOS matches.
struct NamePart {
    std::string written;
    std::string dosName;
};

// The parts of a DOS full name after its "X:", those that are empty in 8.3 form passed over.
std::vector<NamePart> namePartsOf(const char* fullName);
