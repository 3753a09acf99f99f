// The host's DOS drives: which folder each letter stands for, and how a DOS full name finds a host file.
// POSIX details only; the DOS naming rules live in services/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct HostDrives {
    std::array<std::optional<std::string>, 26> folders;  // A: to Z:
    uint8_t currentDrive = 2;                            // C:
    std::string currentDirectory;                        // of C:, "SUB\DIR" or empty for the root

    // C: is the working folder unless HALVO_DRIVE_C names another; HALVO_DRIVE_A to _Z map the
    // other letters, relative folders taken from the working folder.
    static HostDrives fromEnvironment();
    static HostDrives single(const std::string& folderOfC);
};

// What looking a DOS full name up on the host gives.
struct HostLookup {
    enum class Outcome { found, refused, notReady } outcome;
    uint16_t dosCode = 0;  // for refused: 2 file not found, 3 path not found
    std::string hostPath;
};

HostLookup lookUpFullName(const HostDrives& drives, const char* fullName);

// The name a host entry answers to besides its upper-case form: upper case, with a dot before a
// ninth base character; empty when DOS could not name it.
std::string shortFormOf(const std::string& hostName);

// errno as DOS reports a failure: a code, or a critical error that goes to the handler.
struct DosFailure {
    uint16_t dosCode;
    bool critical;
    uint8_t criticalCode;
};
DosFailure dosFailureFor(int error, bool lastComponent);
