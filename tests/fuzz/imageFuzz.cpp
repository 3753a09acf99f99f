// Any bytes as the disk image of drive C:, through the host's files: every open of the names a
// check uses ends in a file, a DOS refusal or a device failure; a file opened is read to its
// full length or to a device failure, never short without one; two reads of it in different
// steps give the same bytes; and a file that a second, plainer reader finds and reads whole has
// exactly the bytes it gives.
#define _GNU_SOURCE 1
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "imageReference.h"
#include "platform/host/hostFiles.h"

namespace {

const char* const names[] = {"C:\\HALVO.CFG",          "C:\\ORIG\\IBMBIO.COM", "C:\\ORIG\\IBMDOS.COM",
                             "C:\\ORIGINAL.S\\COMMAND.COM", "C:\\ORIG",         "C:\\GONE\\IBMBIO.COM",
                             "C:\\ORIG\\SUB\\DEEP\\FILE.TXT"};

[[noreturn]] void fail(const char* what, const char* name) {
    fprintf(stderr, "%s: %s\n", name, what);
    abort();
}

void expectKnownFailure(const DosResult& result, const char* name) {
    if (result.critical) {
        if (result.dosCode != dosError::readFault) fail("a device failure with a DOS code of its own", name);
        return;
    }
    const uint16_t code = result.dosCode;
    if (code != dosError::fileNotFound && code != dosError::pathNotFound && code != dosError::accessDenied) {
        fail("an unexpected refusal", name);
    }
}

// Reads the file on `handle` to its end in steps of `step` bytes: its bytes, and whether a device
// failure ended the reading.
std::string readWhole(HostFiles& files, uint16_t handle, uint16_t step, uint32_t size, bool& failed, const char* name) {
    std::string bytes;
    std::string buffer(step, '\0');
    failed = false;
    for (;;) {
        uint16_t delivered = 0;
        const DosResult read = files.read(handle, reinterpret_cast<uint8_t*>(buffer.data()), step, delivered);
        if (!read.succeeded()) {
            if (!read.critical) fail("a read refused without a device failure", name);
            failed = true;
            return bytes;
        }
        if (delivered == 0) break;
        bytes.append(buffer, 0, delivered);
        if (bytes.size() > size) fail("more bytes than the file's size", name);
    }
    if (bytes.size() != size) fail("data short of the size without a device failure", name);
    return bytes;
}

// The parts of a full name after its "C:".
std::vector<std::string> partsOf(const char* name) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* c = name + 3;; ++c) {
        if (*c == '\\' || *c == 0) {
            parts.push_back(part);
            part.clear();
            if (*c == 0) return parts;
        } else {
            part += *c;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int image = memfd_create("image", 0);
    if (image < 0) return 0;
    if (size > 0 && write(image, data, size) != static_cast<ssize_t>(size)) {
        close(image);
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const imageReference::Volume reference(bytes);
    HostDrives drives = HostDrives::single("/proc/self/fd/" + std::to_string(image));
    // The last byte picks the partition: 1 mostly, sometimes the next or none.
    drives.partitions[driveC.place()] = size == 0 ? 1 : (data[size - 1] % 4 + 1) % 4;
    {
        HostFiles files(drives);
        for (const char* name : names) {
            uint16_t first = 0;
            const DosResult opened = files.open(name, first);
            if (!opened.succeeded()) {
                expectKnownFailure(opened, name);
                continue;
            }
            uint32_t length = 0;
            if (!files.movePointer(first, 2, 0, length).succeeded()) fail("no length", name);
            uint32_t start = 0;
            if (!files.movePointer(first, 0, 0, start).succeeded() || start != 0) fail("no way back to the start", name);
            uint16_t second = 0;
            if (!files.open(name, second).succeeded()) fail("opened once, not twice", name);
            bool firstFailed = false;
            bool secondFailed = false;
            const std::string small = readWhole(files, first, 512, length, firstFailed, name);
            const std::string large = readWhole(files, second, 60000, length, secondFailed, name);
            // Either read may stop a little earlier, where its step ran into the failure.
            if (firstFailed != secondFailed) fail("one read failed, the other did not", name);
            const size_t common = small.size() < large.size() ? small.size() : large.size();
            if (small.compare(0, common, large, 0, common) != 0) fail("two reads gave other bytes", name);
            if (!firstFailed && drives.partitions[driveC.place()] == 1) {
                const std::optional<std::string> expected = reference.read(partsOf(name));
                if (expected && *expected != small) fail("other bytes than the second reader's", name);
            }
            files.close(first);
            files.close(second);
        }
    }
    close(image);
    return 0;
}
