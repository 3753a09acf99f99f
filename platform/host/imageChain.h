// The files of one image drive: its own file, and the parents and extents its container format
// names, each opened once, read only. A parent is found by the name its child records, from the
// child's folder (or as HALVO_PARENT_x lists them, or not at all); an extent only in its
// descriptor's own folder. POSIX details only.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disks/byteSource.h"

class ImageChain : public disks::NamedFiles {
public:
    // `parents`: HALVO_PARENT_x as given, "none" or FILE[:FILE...]; none set follows the names
    // the files record. Every system call is counted into `systemCalls`.
    ImageChain(std::string path, const std::optional<std::string>& parents, uint64_t& systemCalls);

    // The drive's own file, the chain's disk 0.
    disks::Fault openDisk(std::unique_ptr<disks::ByteSource>& file);

    disks::Fault openParent(unsigned child, std::string_view recordedName,
                            std::unique_ptr<disks::ByteSource>& parent) override;
    disks::Fault openExtent(unsigned disk, std::string_view recordedName,
                            std::unique_ptr<disks::ByteSource>& extent) override;

private:
    // Opens `path` as a file of the chain; unknown media when it is one of the chain already.
    disks::Fault openFile(const std::string& path, std::unique_ptr<disks::ByteSource>& file);

    std::string path;
    bool followNone = false;
    std::optional<std::vector<std::string>> listed;  // the parents named by the user, in chain order
    std::vector<std::string> folders;                // of each disk of the chain, from the drive's own
    std::vector<std::pair<dev_t, ino_t>> opened;     // every file of the chain so far
    uint64_t& systemCalls;
};
