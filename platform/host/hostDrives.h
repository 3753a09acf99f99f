// The host's DOS drives: which folder each letter stands for, and how a DOS full name finds a host
// file, part by part, among the entries of host folders. The full name comes made already (its rules
// are services/fullName.cpp's); those of a name part, its 8.3 form and the short form a longer
// name answers to, are disks/dosNames.h's, as on a FAT volume.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disks/dosNames.h"
#include "platform/host/dosResult.h"
#include "platform/host/driveLetter.h"

struct HostDrives {
    std::array<std::optional<std::string>, 26> folders;  // A: to Z:; a relative folder is taken from the working folder
    // Of a letter whose folder is a disk image: which FAT partition, from 1; 0 names none.
    std::array<unsigned, 26> partitions = filledWith(1);
    // Of such a letter: the container format it is read in (none: the one its bytes say), and its
    // parent disks ("none", or FILE[:FILE...]; none set: the names its format records).
    std::array<std::optional<std::string>, 26> formats;
    std::array<std::optional<std::string>, 26> parents;
    DriveLetter currentDrive = driveC;
    // Of C:, "SUB\DIR" or empty for the root; none when the working folder cannot be told.
    std::optional<std::string> currentDirectory = std::string();

    // C: is the working folder unless HALVO_DRIVE_C names another; HALVO_DRIVE_A to _Z map the
    // other letters, HALVO_PARTITION_A to _Z pick a partition of an image, HALVO_FORMAT_A to _Z
    // force its container format and HALVO_PARENT_A to _Z name its parents.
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

// `drive` is the one `fullName` starts with.
HostLookup lookUpFullName(const HostDrives& drives, DriveLetter drive, const char* fullName);

// The DOS name rules host folders are matched by, the same as a FAT volume's.
using disks::eightThreeOf;
using disks::NamePart;
using disks::namePartsOf;
using disks::shortFormOf;
