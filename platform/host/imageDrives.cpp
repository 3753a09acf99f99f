// Mounting an image drive and opening files on it.
#include "platform/host/imageDrives.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/host/fatDirectory.h"
#include "platform/host/hostCalls.h"
#include "platform/host/imagePartitions.h"

DosResult ImageDrives::isImage(int drive, bool& image) {
    Drive& letter = letters[drive];
    if (!letter.image) {
        if (!drives.folders[drive]) {
            letter.image = false;
        } else {
            struct stat info {};
            int done;
            do done = hostCalls.stat(drives.folders[drive]->c_str(), &info);
            while (done != 0 && errno == EINTR);
            if (done == 0) {
                letter.image = S_ISREG(info.st_mode);
            } else if (errno == ENOENT || errno == ENOTDIR) {
                letter.image = false;  // answered like a folder that is not there
            } else if (errno == ENOMEM) {
                return dosResultFor(errno, false);  // asked again at the next open, as a folder is
            } else {
                // Not to be reached (a loop of links, no search permission, a failing disk): a
                // drive with no disk in it, as a folder that cannot be reached is; asked again at
                // the next open.
                return DosResult::deviceFailure(criticalCode::notReady);
            }
        }
    }
    image = *letter.image;
    return {};
}

DosResult ImageDrives::open(int drive, const char* fullName, std::unique_ptr<FileOnImage>& file) {
    Drive& letter = letters[drive];
    if (!letter.tried) {
        letter.tried = true;
        letter.file = std::make_unique<ImageFile>();
        letter.mounted = letter.file->open(*drives.folders[drive]);
        uint64_t offset = 0;
        if (letter.mounted.succeeded()) letter.mounted = findFatVolume(*letter.file, drives.partitions[drive], offset);
        if (letter.mounted.succeeded()) letter.mounted = FatVolume::mount(*letter.file, offset, letter.volume);
    }
    if (!letter.mounted.succeeded()) return letter.mounted;

    FatEntry entry;
    const DosResult found = lookUpOnVolume(*letter.volume, namePartsOf(fullName), entry);
    if (!found.succeeded()) return found;
    file.reset(new FileOnImage{letter.volume.get(), letter.volume->chainFrom(entry.firstCluster), entry.size});
    return {};
}

uint64_t ImageDrives::systemCalls() const {
    uint64_t total = 0;
    for (const Drive& letter : letters) {
        if (letter.file) total += letter.file->systemCalls;
    }
    return total;
}
