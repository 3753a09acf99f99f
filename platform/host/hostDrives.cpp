// Drive letters over host folders and the component-by-component lookup of DOS names.
#include "platform/host/hostDrives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/machine.h"

namespace {

std::string workingFolder() {
    std::vector<char> path(PATH_MAX);
    if (getcwd(path.data(), path.size()) == nullptr) return ".";
    return path.data();
}

std::string absoluteFrom(const std::string& base, const std::string& folder) {
    if (!folder.empty() && folder[0] == '/') return folder;
    return base + "/" + folder;
}

std::string canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result = resolved;
    free(resolved);
    return result;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCaseOf(const std::string& name) {
    std::string result = name;
    for (char& c : result) c = upper(c);
    return result;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `folder` that answers to `component`: by upper-case form first, then by short
// form, the first in byte order among several.
std::optional<std::string> matchEntry(const std::string& folder, const std::string& component) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return std::nullopt;
    std::optional<std::string> byUpperCase;
    std::optional<std::string> byShortForm;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (upperCaseOf(name) == component) {
            if (!byUpperCase || name < *byUpperCase) byUpperCase = name;
        } else if (shortFormOf(name) == component) {
            if (!byShortForm || name < *byShortForm) byShortForm = name;
        }
    }
    closedir(directory);
    return byUpperCase ? byUpperCase : byShortForm;
}

}  // namespace

HostDrives HostDrives::fromEnvironment() {
    HostDrives drives;
    const std::string here = workingFolder();
    drives.folders[2] = here;
    for (int letter = 0; letter < 26; ++letter) {
        const std::string variable = std::string("HALVO_DRIVE_") + static_cast<char>('A' + letter);
        const char* value = getenv(variable.c_str());
        if (value != nullptr && *value != 0) drives.folders[letter] = absoluteFrom(here, value);
    }
    const char* driveC = getenv("HALVO_DRIVE_C");
    if (driveC != nullptr && *driveC != 0) {
        // The current directory of C: is the way from its folder down to the working folder.
        const std::string root = canonical(*drives.folders[2]);
        const std::string current = canonical(here);
        if (current.size() > root.size() && current.compare(0, root.size(), root) == 0 &&
            (root == "/" || current[root.size()] == '/')) {
            std::string below = current.substr(root == "/" ? 1 : root.size() + 1);
            for (char& c : below) c = c == '/' ? '\\' : upper(c);
            drives.currentDirectory = below;
        }
    }
    return drives;
}

HostDrives HostDrives::single(const std::string& folderOfC) {
    HostDrives drives;
    drives.folders[2] = folderOfC;
    return drives;
}

std::string shortFormOf(const std::string& hostName) {
    std::string form;
    int baseLength = 0;
    bool extension = false;
    for (char c : hostName) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || byte == '/' || byte == '\\') return "";
        if (c == '.') {
            if (extension) return "";
            extension = true;
            form += c;
            continue;
        }
        if (!extension && ++baseLength == 9) {
            form += '.';
            extension = true;
        }
        form += upper(c);
    }
    return form;
}

HostLookup lookUpFullName(const HostDrives& drives, const char* fullName) {
    const std::string name = fullName;
    const int drive = name.size() >= 2 ? upper(name[0]) - 'A' : -1;
    if (drive < 0 || drive >= 26 || name[1] != ':' || !drives.folders[drive]) {
        return {HostLookup::Outcome::refused, dosError::pathNotFound, {}};
    }
    std::string path = *drives.folders[drive];
    // A folder that is not there answers like a drive with no disk in it.
    if (!isDirectory(path)) return {HostLookup::Outcome::notReady, 0, {}};

    std::vector<std::string> components;
    std::string current;
    for (size_t i = 2; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            // Two separators in a row make an empty component, which DOS passes over.
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current += name[i];
        }
    }
    for (size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const std::string& component = components[i];
        if (!last && component.find_first_of("*?") != std::string::npos) {
            return {HostLookup::Outcome::refused, dosError::pathNotFound, {}};
        }
        const std::optional<std::string> entry = matchEntry(path, component);
        if (!entry) return {HostLookup::Outcome::refused, last ? dosError::fileNotFound : dosError::pathNotFound, {}};
        path += "/" + *entry;
        if (!last && !isDirectory(path)) return {HostLookup::Outcome::refused, dosError::pathNotFound, {}};
    }
    return {HostLookup::Outcome::found, 0, path};
}

DosFailure dosFailureFor(int error, bool lastComponent) {
    switch (error) {
        case ENOENT: return {lastComponent ? dosError::fileNotFound : dosError::pathNotFound, false, 0};
        case ENOTDIR: case ELOOP: case ENAMETOOLONG: return {dosError::pathNotFound, false, 0};
        case EACCES: case EPERM: case EROFS: case EISDIR: return {dosError::accessDenied, false, 0};
        case EMFILE: case ENFILE: return {dosError::tooManyOpenFiles, false, 0};
        case EIO: return {dosError::readFault, true, criticalCode::readFault};
        case ENOMEDIUM: case ENXIO: case ENODEV: return {dosError::readFault, true, criticalCode::notReady};
        default: return {dosError::accessDenied, false, 0};
    }
}
