// Reads the disk a container file holds, through the disks library, and prints a checksum of its
// bytes and the peak memory of the run: the timed work of bench/qcowVmdk.sh.
//   readImage FILE [PIECE]     the whole disk, PIECE bytes at a time (default 65536)
//   readImage FILE spread      1 MiB at each of 64 places spread over the disk, the last one its end
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disks/containers.h"
#include "tests/shared/byteSources.h"

namespace {

[[noreturn]] void fail(const char* what, disks::Fault fault) {
    fprintf(stderr, "readImage: %s (fault %d)\n", what, static_cast<int>(fault));
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: readImage FILE [PIECE|spread]\n");
        return 2;
    }
    const std::string path = argv[1];
    const bool spread = argc > 2 && std::strcmp(argv[2], "spread") == 0;
    const size_t piece = argc > 2 && !spread ? std::strtoul(argv[2], nullptr, 10) : 65536;
    auto file = std::make_unique<FileBytes>(path);
    if (!file->opened()) fail("no such file", disks::Fault::notReady);
    disks::Format format;
    if (disks::Fault fault = disks::detectFormat(*file, format); fault != disks::Fault::none) fail("detect", fault);
    const size_t slash = path.find_last_of('/');
    FolderFiles named(slash == std::string::npos ? "." : path.substr(0, slash));
    std::unique_ptr<disks::ByteSource> disk;
    if (disks::Fault fault = disks::openContainer(format, std::move(file), 0, named, disk); fault != disks::Fault::none) {
        fail("open", fault);
    }
    std::vector<uint8_t> buffer(spread ? 1 << 20 : piece);
    uint64_t sum = 14695981039346656037ull;  // FNV-1a, 8 bytes at a time
    auto add = [&](size_t count) {
        for (size_t i = 0; i + 8 <= count; i += 8) {
            uint64_t word;
            std::memcpy(&word, &buffer[i], 8);
            sum = (sum ^ word) * 1099511628211ull;
        }
    };
    const uint64_t size = disk->size();
    if (spread) {
        for (uint64_t place = 0; place < 64; ++place) {
            const uint64_t at = place == 63 ? size - buffer.size() : size / 64 * place;
            if (disks::Fault fault = disk->read(at, buffer.data(), buffer.size()); fault != disks::Fault::none) fail("read", fault);
            add(buffer.size());
        }
    } else {
        for (uint64_t at = 0; at < size; at += piece) {
            const size_t count = size - at < piece ? static_cast<size_t>(size - at) : piece;
            if (disks::Fault fault = disk->read(at, buffer.data(), count); fault != disks::Fault::none) fail("read", fault);
            add(count);
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    printf("%016llx %llu %ld\n", static_cast<unsigned long long>(sum), static_cast<unsigned long long>(size),
           usage.ru_maxrss);
    return 0;
}
