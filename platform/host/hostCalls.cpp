// The system's own calls, as the host's table holds them.
#include "platform/host/hostCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

int openWithoutMode(const char* path, int flags) { return ::open(path, flags); }

}  // namespace

constexpr HostCalls systemHostCalls = {
    &openWithoutMode, &::fstat, &::stat, &::pread, &::close, &::opendir, &::readdir, &::closedir, &::write,
};

// Filled before any code runs: a constant, so no constructor of another file can see it empty.
constinit HostCalls hostCalls = systemHostCalls;

int fstatRetried(int descriptor, struct stat* info) {
    int done;
    do done = hostCalls.fstat(descriptor, info);
    while (done != 0 && errno == EINTR);
    return done;
}
