// Failing the host's system calls in-process: one fault record per kind of call, put into the
// host's table of calls for as long as the faults live, and every call counted.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <cerrno>
#include <string>

#include "platform/host/hostCalls.h"

enum class HostCall { open, fstat, stat, pread, close, opendir, readdir, closedir, write };
constexpr int hostCallKinds = 9;

inline const char* nameOf(HostCall kind) {
    constexpr const char* names[hostCallKinds] = {"open",    "fstat",   "stat",     "pread", "close",
                                                  "opendir", "readdir", "closedir", "write"};
    return names[static_cast<int>(kind)];
}

// Which call of its kind fails, counting from 1 from the moment the faults are put in (0: none);
// persistent: that one and every later one. The call fails with errno `error`, as the system's
// would: a close or closedir that fails has still let its descriptor go, as on Linux.
struct HostCallFault {
    int nth = 0;
    bool persistent = false;
    int error = 0;
};

// The error of a pread that does not fail but delivers nothing, as from a file cut short meanwhile.
constexpr int cutShort = -1;

inline std::string faultName(int error) { return error == cutShort ? "a read cut short" : strerrorname_np(error); }

// One set of faults at a time; the system's own calls are back once it is gone.
class HostCallFaults {
public:
    HostCallFaults() {
        active() = this;
        putIn();
    }
    ~HostCallFaults() {
        hostCalls = systemHostCalls;
        active() = nullptr;
    }
    HostCallFaults(const HostCallFaults&) = delete;
    HostCallFaults& operator=(const HostCallFaults&) = delete;

    void fail(HostCall kind, HostCallFault fault) { faults[static_cast<int>(kind)] = fault; }
    int made(HostCall kind) const { return calls[static_cast<int>(kind)]; }
    // Descriptors and listings opened through the table and not closed again.
    int descriptorsOpen() const { return descriptors; }
    int listingsOpen() const { return listings; }

private:
    static HostCallFaults*& active() {
        static HostCallFaults* faults = nullptr;
        return faults;
    }
    // Counts one call of `kind`; true, with errno set, when the fault of its kind hits it.
    static bool strikes(HostCall kind) {
        HostCallFaults& self = *active();
        const int made = ++self.calls[static_cast<int>(kind)];
        const HostCallFault& fault = self.faults[static_cast<int>(kind)];
        if (fault.nth == 0 || made < fault.nth || (made > fault.nth && !fault.persistent)) return false;
        errno = fault.error;
        return true;
    }
    static void putIn() {
        hostCalls.open = [](const char* path, int flags) {
            if (strikes(HostCall::open)) return -1;
            const int descriptor = systemHostCalls.open(path, flags);
            active()->descriptors += descriptor >= 0;
            return descriptor;
        };
        hostCalls.fstat = [](int descriptor, struct stat* info) {
            return strikes(HostCall::fstat) ? -1 : systemHostCalls.fstat(descriptor, info);
        };
        hostCalls.stat = [](const char* path, struct stat* info) {
            return strikes(HostCall::stat) ? -1 : systemHostCalls.stat(path, info);
        };
        hostCalls.pread = [](int descriptor, void* buffer, size_t count, off_t offset) {
            if (!strikes(HostCall::pread)) return systemHostCalls.pread(descriptor, buffer, count, offset);
            return active()->faults[static_cast<int>(HostCall::pread)].error == cutShort ? ssize_t{0} : ssize_t{-1};
        };
        hostCalls.close = [](int descriptor) {
            const bool fails = strikes(HostCall::close);
            const int error = errno;
            const int closed = systemHostCalls.close(descriptor);
            active()->descriptors -= closed == 0;
            if (!fails) return closed;
            errno = error;
            return -1;
        };
        hostCalls.opendir = [](const char* path) {
            if (strikes(HostCall::opendir)) return static_cast<DIR*>(nullptr);
            DIR* directory = systemHostCalls.opendir(path);
            active()->listings += directory != nullptr;
            return directory;
        };
        hostCalls.readdir = [](DIR* directory) {
            return strikes(HostCall::readdir) ? nullptr : systemHostCalls.readdir(directory);
        };
        hostCalls.closedir = [](DIR* directory) {
            const bool fails = strikes(HostCall::closedir);
            const int error = errno;
            systemHostCalls.closedir(directory);
            --active()->listings;
            if (!fails) return 0;
            errno = error;
            return -1;
        };
        hostCalls.write = [](int descriptor, const void* bytes, size_t count) {
            return strikes(HostCall::write) ? ssize_t{-1} : systemHostCalls.write(descriptor, bytes, count);
        };
    }

    HostCallFault faults[hostCallKinds] {};
    int calls[hostCallKinds] {};
    int descriptors = 0;
    int listings = 0;
};

// Each call of `kind` that a whole check makes (`callsOfACheck`, counted in a clean run), failing
// in turn with `error`: `check(faults)` runs the check with that one call failing.
template <typename Check>
void failEachInTurn(const int (&callsOfACheck)[hostCallKinds], HostCall kind, int error, Check check) {
    const int calls = callsOfACheck[static_cast<int>(kind)];
    EXPECT_GT(calls, 0) << nameOf(kind);
    for (int nth = 1; nth <= calls; ++nth) {
        SCOPED_TRACE(std::string(nameOf(kind)) + " " + std::to_string(nth) + " of " + std::to_string(calls) +
                     " failing with " + faultName(error));
        HostCallFaults faults;
        faults.fail(kind, {nth, false, error});
        check(nth, faults);
    }
}
