// Parents and extents of an image drive, found where the formats' own records say and nowhere else.
#include "platform/host/imageChain.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "disks/containers.h"
#include "platform/host/hostCalls.h"
#include "platform/host/retried.h"
#include "platform/host/imageFile.h"

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ImageChain::ImageChain(std::string path, const std::optional<std::string>& parents, uint64_t& systemCalls)
    : path(std::move(path)), systemCalls(systemCalls) {
    if (!parents) return;
    if (*parents == "none") {
        followNone = true;
        return;
    }
    listed.emplace();
    size_t start = 0;
    for (;;) {
        const size_t colon = parents->find(':', start);
        listed->push_back(parents->substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
}

disks::Fault ImageChain::openFile(const std::string& name, std::unique_ptr<disks::ByteSource>& file) {
    const auto known = [this](dev_t device, ino_t inode) {
        return std::find(opened.begin(), opened.end(), std::pair{device, inode}) != opened.end();
    };
    // A file of the chain already is not opened again: the chain loops.
    if (!opened.empty()) {
        struct stat info {};
        const int done = retried([&] {
            ++systemCalls;
            return hostCalls.stat(name.c_str(), &info);
        });
        if (done == 0 && known(info.st_dev, info.st_ino)) return disks::Fault::unknownMedia;
    }
    auto made = std::make_unique<ImageFile>(systemCalls);
    const disks::Fault open = made->open(name);
    if (open != disks::Fault::none) return open;
    if (known(made->device, made->inode)) return disks::Fault::unknownMedia;
    opened.emplace_back(made->device, made->inode);
    file = std::move(made);
    return disks::Fault::none;
}

disks::Fault ImageChain::openDisk(std::unique_ptr<disks::ByteSource>& file) {
    folders.assign(1, folderOf(path));
    return openFile(path, file);
}

disks::Fault ImageChain::openParent(unsigned child, std::string_view recordedName,
                                    std::unique_ptr<disks::ByteSource>& parent) {
    if (child >= folders.size()) return disks::Fault::generalFailure;
    if (child + 1 > disks::longestChain) return disks::Fault::unknownMedia;
    if (followNone) return disks::Fault::notReady;
    std::string name;
    if (listed) {
        if (child >= listed->size() || (*listed)[child].empty()) return disks::Fault::notReady;
        name = (*listed)[child];
    } else {
        // The name as the child's format wrote it, perhaps with DOS's separators; one with a drive
        // letter names a place on another machine.
        // A format that records no name for its parent (a differencing VDI) cannot be followed
        // unless the user names the chain: no disk that can be read.
        if (recordedName.empty()) return disks::Fault::unknownMedia;
        name.assign(recordedName);
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name.size() >= 2 && name[1] == ':') return disks::Fault::notReady;
        if (name[0] != '/') name = folders[child] + "/" + name;
    }
    const disks::Fault opened = openFile(name, parent);
    if (opened != disks::Fault::none) return opened;
    folders.resize(child + 1);
    folders.push_back(folderOf(name));
    return disks::Fault::none;
}

disks::Fault ImageChain::openExtent(unsigned disk, std::string_view recordedName,
                                    std::unique_ptr<disks::ByteSource>& extent) {
    if (disk >= folders.size()) return disks::Fault::generalFailure;
    // Only a plain name in the descriptor's own folder: a path could reach another disk.
    if (recordedName.empty() || recordedName == "." || recordedName == ".." ||
        recordedName.find_first_of("/\\") != std::string_view::npos) {
        return disks::Fault::notReady;
    }
    return openFile(folders[disk] + "/" + std::string(recordedName), extent);
}
