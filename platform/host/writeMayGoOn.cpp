// Writing on when a write failed for now.
#include "platform/host/writeMayGoOn.h"

#include <poll.h>

#include <cerrno>

bool writeMayGoOn(int descriptor) {
    if (errno == EINTR) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd writable {descriptor, POLLOUT, 0};
    return poll(&writable, 1, -1) >= 0 || errno == EINTR;
}
