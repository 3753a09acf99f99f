// Host failure reasons in DOS's terms.
#include "platform/host/dosResult.h"

#include <cerrno>

DosResult dosResultFor(int error, bool lastComponent) {
    switch (error) {
        case ENOENT: return DosResult::refused(lastComponent ? dosError::fileNotFound : dosError::pathNotFound);
        case ENOTDIR: case ELOOP: case ENAMETOOLONG: return DosResult::refused(dosError::pathNotFound);
        case EACCES: case EPERM: case EROFS: case EISDIR: return DosResult::refused(dosError::accessDenied);
        // A socket, or a device node without its device: only regular files open, so like a FIFO.
        case ENXIO: case ENODEV: return DosResult::refused(dosError::accessDenied);
        case EMFILE: case ENFILE: return DosResult::refused(dosError::tooManyOpenFiles);
        case ENOMEM: return DosResult::refused(dosError::insufficientMemory);
        case EIO: return DosResult::deviceFailure(criticalCode::readFault);
        case ENOMEDIUM: return DosResult::deviceFailure(criticalCode::notReady);
        default: return DosResult::refused(dosError::accessDenied);
    }
}

DosResult dosResultOf(disks::Fault fault) {
    switch (fault) {
        case disks::Fault::none: return {};
        case disks::Fault::notReady: return DosResult::deviceFailure(criticalCode::notReady);
        case disks::Fault::unknownMedia: return DosResult::deviceFailure(criticalCode::unknownMedia);
        case disks::Fault::sectorNotFound: return DosResult::deviceFailure(criticalCode::sectorNotFound);
        case disks::Fault::readFault: return DosResult::deviceFailure(criticalCode::readFault);
        case disks::Fault::generalFailure: break;
    }
    return DosResult::deviceFailure(criticalCode::generalFailure);
}
