// The system's own calls, as the host's table holds them.
#include "platform/host/hostCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// What is only read keeps its access time where the system lets it (for the file's owner, or with
// CAP_FOWNER); for anyone else the open is made again without.
int openWithoutMode(const char* path, int flags) {
    if ((flags & O_ACCMODE) == O_RDONLY) {
        const int descriptor = ::open(path, flags | O_NOATIME);
        if (descriptor >= 0 || errno != EPERM) return descriptor;
    }
    return ::open(path, flags);
}

}  // namespace

constexpr HostCalls systemHostCalls = {
    &openWithoutMode, &::fstat, &::stat, &::pread, &::close, &::opendir, &::readdir, &::closedir, &::write,
};

// Filled before any code runs: a constant, so no constructor of another file can see it empty.
constinit HostCalls hostCalls = systemHostCalls;
