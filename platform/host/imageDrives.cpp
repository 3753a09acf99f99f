// Mounting an image drive and opening files on it.
#include "platform/host/imageDrives.h"

#include <sys/stat.h>

#include <cerrno>

#include "disks/containers.h"
#include "disks/fatDirectory.h"
#include "disks/partitions.h"
#include "platform/host/hostCalls.h"
#include "platform/host/retried.h"

namespace {

// The format HALVO_FORMAT_x names; false for a name of none.
bool formatNamed(const std::string& name, disks::Format& format) {
    static const std::pair<const char*, disks::Format> names[] = {
        {"raw", disks::Format::raw},     {"vhd", disks::Format::vhd},   {"vdi", disks::Format::vdi},
        {"qcow2", disks::Format::qcow2}, {"vmdk", disks::Format::vmdk}, {"imd", disks::Format::imd},
    };
    for (const auto& [written, named] : names) {
        if (name == written) {
            format = named;
            return true;
        }
    }
    return false;
}

}  // namespace

DosResult ImageDrives::isImage(DriveLetter drive, bool& image) {
    Drive& letter = letters[drive.place()];
    if (!letter.image) {
        if (!drives.folders[drive.place()]) {
            letter.image = false;
        } else {
            struct stat info {};
            const int done = retried([&] { return hostCalls.stat(drives.folders[drive.place()]->c_str(), &info); });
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

disks::Fault ImageDrives::mount(DriveLetter drive) {
    Drive& letter = letters[drive.place()];
    letter.files = std::make_unique<ImageChain>(*drives.folders[drive.place()], drives.parents[drive.place()], letter.systemCalls);
    std::unique_ptr<disks::ByteSource> file;
    disks::Fault fault = letter.files->openDisk(file);
    if (fault != disks::Fault::none) return fault;
    // The format the file's own bytes say, never its name, unless one is forced.
    disks::Format format = disks::Format::raw;
    if (drives.formats[drive.place()]) {
        if (!formatNamed(*drives.formats[drive.place()], format)) return disks::Fault::unknownMedia;
    } else {
        fault = disks::detectFormat(*file, format);
        if (fault != disks::Fault::none) return fault;
    }
    fault = disks::openContainer(format, std::move(file), 0, *letter.files, letter.disk);
    if (fault != disks::Fault::none) return fault;
    uint64_t offset = 0;
    fault = disks::findFatVolume(*letter.disk, drives.partitions[drive.place()], offset);
    if (fault != disks::Fault::none) return fault;
    return disks::FatVolume::mount(*letter.disk, offset, letter.volume);
}

DosResult ImageDrives::open(DriveLetter drive, const char* fullName, std::unique_ptr<FileOnImage>& file) {
    Drive& letter = letters[drive.place()];
    if (!letter.tried) {
        letter.tried = true;
        letter.mounted = dosResultOf(mount(drive));
    }
    if (!letter.mounted.succeeded()) return letter.mounted;

    disks::FatEntry entry;
    disks::LookUp answer = disks::LookUp::found;
    const disks::Fault fault = disks::lookUpOnVolume(*letter.volume, namePartsOf(fullName), entry, answer);
    if (fault != disks::Fault::none) return dosResultOf(fault);
    switch (answer) {
        case disks::LookUp::found: break;
        case disks::LookUp::fileNotFound: return DosResult::refused(dosError::fileNotFound);
        case disks::LookUp::pathNotFound: return DosResult::refused(dosError::pathNotFound);
        case disks::LookUp::notAFile: return DosResult::refused(dosError::accessDenied);
    }
    file.reset(new FileOnImage{letter.volume.get(), letter.volume->chainFrom(entry.firstCluster), entry.size});
    return {};
}

uint64_t ImageDrives::systemCalls() const {
    uint64_t total = 0;
    for (const Drive& letter : letters) total += letter.systemCalls;
    return total;
}
