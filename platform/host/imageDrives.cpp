// Mounting an image drive and opening files on it.
#include "platform/host/imageDrives.h"

#include <sys/stat.h>

#include "platform/host/fatDirectory.h"
#include "platform/host/imagePartitions.h"

bool ImageDrives::isImage(int drive) {
    Drive& letter = letters[drive];
    if (!letter.image) {
        struct stat info {};
        ++calls;
        letter.image = drives.folders[drive] && stat(drives.folders[drive]->c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    return *letter.image;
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
    const DosResult found = lookUpOnVolume(*letter.volume, componentsOf(fullName), entry);
    if (!found.succeeded()) return found;
    file.reset(new FileOnImage{letter.volume.get(), letter.volume->chainFrom(entry.firstCluster), entry.size});
    return {};
}

uint64_t ImageDrives::systemCalls() const {
    uint64_t total = calls;
    for (const Drive& letter : letters) {
        if (letter.file) total += letter.file->systemCalls;
    }
    return total;
}
