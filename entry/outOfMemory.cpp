// A want of memory in the host's program. Throwing std::bad_alloc needs memory for the exception
// itself, which the C++ run-time may not have (under `ulimit -v` its emergency pool may never have
// been made): a block set aside at the start is given back for the first want, which is thrown
// for the machine to answer as DOS would; a want with nothing left to give back ends the run at
// once, as a DOS program that cannot get memory ends, and nothing is thrown.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/host/terminal/terminal.h"

namespace {

void* setAside = nullptr;

__attribute__((constructor(101))) void setMemoryAside() { setAside = malloc(16 * 1024); }

[[noreturn]] void endForWantOfMemory() {
    Terminal::putBackAsBefore();
    static const char report[] = "\r\nOut of memory\r\n";
    while (write(1, report, sizeof report - 1) < 0 && errno == EINTR) {
    }
    _exit(0);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = malloc(size == 0 ? 1 : size)) return block;
    if (setAside == nullptr) endForWantOfMemory();
    free(setAside);
    setAside = nullptr;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
