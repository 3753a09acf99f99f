// Drive letters over host folders and the component-by-component lookup of DOS names.
#include "platform/host/hostDrives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/host/hostCalls.h"
#include "platform/host/retried.h"
#include "platform/machine.h"

namespace {

// The working folder however deep it lies, or none when the host cannot tell it.
std::optional<std::string> workingFolder() {
    std::vector<char> path(PATH_MAX);
    while (getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE) return std::nullopt;
        path.resize(path.size() * 2);
    }
    return std::string(path.data());
}

// The path without symbolic links, "." or "..", or the path itself when it cannot be resolved. The
// buffer is given, so the limit is PATH_MAX in every build: with none, glibc's own realpath has no
// limit while a sanitizer's stand-in has one.
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

using disks::upperCaseOf;
using disks::upperOf;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCaseOf(std::string name) {
    for (char& c : name) c = lower(c);
    return name;
}

int statOf(const std::string& path, struct stat& info) {
    return retried([&] { return hostCalls.stat(path.c_str(), &info); });
}

// Whether `path` is a folder; a missing one, or a file, answers `missing`.
DosResult folderAt(const std::string& path, DosResult missing) {
    struct stat info {};
    if (statOf(path, info) == 0) return S_ISDIR(info.st_mode) ? DosResult{} : missing;
    if (errno == ENOENT || errno == ENOTDIR) return missing;
    return dosResultFor(errno, false);
}

// A drive's folder that cannot be reached, for whatever reason (missing, a file, a loop of
// symbolic links, not to be searched), is a drive with no disk in it; only a host out of memory
// says so. Its own entry "." is found only when it may be entered.
DosResult driveFolderAt(const std::string& path) {
    struct stat info {};
    if (statOf(path + "/.", info) == 0 && S_ISDIR(info.st_mode)) return {};
    if (errno == ENOMEM) return dosResultFor(errno, false);
    return DosResult::deviceFailure(criticalCode::notReady);
}

DosResult notThere(bool last) { return DosResult::refused(last ? dosError::fileNotFound : dosError::pathNotFound); }

// A folder that may be searched but not read: the names the entry most likely has are tried, the
// first in byte order as a listing would choose. Its short form cannot be tried, and a name not
// tried may still be there, so finding none is access denied rather than no such entry.
DosResult probeEntry(const std::string& folder, const NamePart& part, bool last, std::string& entry) {
    // DOS has resolved "." and ".." already; as names here they would leave the drive's folder.
    if (part.dosName == "." || part.dosName == "..") return notThere(last);
    std::vector<std::string> names = {part.written, lowerCaseOf(part.written)};
    std::sort(names.begin(), names.end());
    if (part.written != part.dosName) names.insert(names.end(), {part.dosName, lowerCaseOf(part.dosName)});
    for (const std::string& name : names) {
        struct stat info {};
        if (statOf(folder + "/" + name, info) == 0) {
            entry = name;
            return {};
        }
        if (errno != ENOENT) return dosResultFor(errno, last);
    }
    return DosResult::refused(dosError::accessDenied);
}

// The entry of `folder` that answers to `part`: the one whose upper-case form is the part as it
// stands (the current directory holds the working folder's own names, which DOS may not be able
// to hold); else the one whose upper-case form is the 8.3 form DOS matches; else the one whose
// short form cut to 8.3 is that form. The first in byte order among several. A listing that fails
// says nothing about the entry, so its failure is the answer, never "no such entry".
DosResult findEntry(const std::string& folder, const NamePart& part, bool last, std::string& entry) {
    DIR* const directory = retried([&] { return hostCalls.opendir(folder.c_str()); });
    if (directory == nullptr) {
        return errno == EACCES ? probeEntry(folder, part, last, entry) : dosResultFor(errno, false);
    }
    std::optional<std::string> matches[3];  // in the order above
    const auto note = [](std::optional<std::string>& match, const std::string& name) {
        if (!match || name < *match) match = name;
    };
    int error = 0;
    for (;;) {
        // An interrupted read of the listing has read nothing: it goes on where it was. The end of
        // the listing leaves errno as it was, so it starts at 0.
        const dirent* found = retried([&] {
            errno = 0;
            return hostCalls.readdir(directory);
        });
        if (found == nullptr) {
            error = errno;
            break;
        }
        const std::string name = found->d_name;
        if (name == "." || name == "..") continue;
        const std::string upperCase = upperCaseOf(name);
        if (upperCase == part.written) {
            note(matches[0], name);
        } else if (upperCase == part.dosName) {
            note(matches[1], name);
        } else if (eightThreeOf(shortFormOf(name)) == part.dosName) {
            note(matches[2], name);
        }
    }
    hostCalls.closedir(directory);
    if (error != 0) return dosResultFor(error, false);
    for (const std::optional<std::string>& match : matches) {
        if (match) {
            entry = *match;
            return {};
        }
    }
    return notThere(last);
}

// A partition number as written, from 1; anything else names no partition.
unsigned partitionNumber(const char* text) {
    unsigned number = 0;
    for (const char* digit = text; *digit != 0; ++digit) {
        if (*digit < '0' || *digit > '9' || number > 9999) return 0;
        number = number * 10 + static_cast<unsigned>(*digit - '0');
    }
    return number;
}

}  // namespace

HostDrives HostDrives::fromEnvironment() {
    HostDrives drives;
    // The process never leaves its working folder, so relative folders stay relative and work
    // however deep it lies.
    drives.folders[driveC.place()] = ".";
    for (int place = 0; place < DriveLetter::count; ++place) {
        const char letter = DriveLetter(place).letter();
        const char* value = getenv((std::string("HALVO_DRIVE_") + letter).c_str());
        if (value != nullptr && *value != 0) drives.folders[place] = value;
        const char* number = getenv((std::string("HALVO_PARTITION_") + letter).c_str());
        if (number != nullptr && *number != 0) drives.partitions[place] = partitionNumber(number);
        const char* format = getenv((std::string("HALVO_FORMAT_") + letter).c_str());
        if (format != nullptr && *format != 0) drives.formats[place] = format;
        const char* parents = getenv((std::string("HALVO_PARENT_") + letter).c_str());
        if (parents != nullptr && *parents != 0) drives.parents[place] = parents;
    }
    const char* folderOfC = getenv("HALVO_DRIVE_C");
    if (folderOfC == nullptr || *folderOfC == 0) return drives;

    // The current directory of C: is the way from its folder down to the working folder.
    const std::optional<std::string> here = workingFolder();  // without symbolic links already
    if (!here) {
        drives.currentDirectory = std::nullopt;
        return drives;
    }
    const std::string root = canonical(folderOfC[0] == '/' ? std::string(folderOfC) : *here + "/" + folderOfC);
    if (here->size() > root.size() && here->compare(0, root.size(), root) == 0 &&
        (root == "/" || (*here)[root.size()] == '/')) {
        std::string below = here->substr(root == "/" ? 1 : root.size() + 1);
        for (char& c : below) c = c == '/' ? '\\' : upperOf(c);
        drives.currentDirectory = below;
    }
    return drives;
}

HostDrives HostDrives::single(const std::string& folderOfC) {
    HostDrives drives;
    drives.folders[driveC.place()] = folderOfC;
    return drives;
}

HostLookup lookUpFullName(const HostDrives& drives, DriveLetter drive, const char* fullName) {
    if (!drives.folders[drive.place()]) return {DosResult::refused(dosError::pathNotFound), {}};
    std::string path = *drives.folders[drive.place()];
    // A folder that is not there answers like a drive with no disk in it.
    const DosResult driveFolder = driveFolderAt(path);
    if (!driveFolder.succeeded()) return {driveFolder, {}};

    const std::vector<NamePart> parts = namePartsOf(fullName);
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (!last && parts[i].dosName.find_first_of("*?") != std::string::npos) {
            return {DosResult::refused(dosError::pathNotFound), {}};
        }
        std::string entry;
        const DosResult found = findEntry(path, parts[i], last, entry);
        if (!found.succeeded()) return {found, {}};
        path += "/" + entry;
        if (!last) {
            const DosResult folder = folderAt(path, DosResult::refused(dosError::pathNotFound));
            if (!folder.succeeded()) return {folder, {}};
        }
    }
    return {DosResult{}, path};
}
