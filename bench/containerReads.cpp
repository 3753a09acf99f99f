// Times reading whole disks through the container formats against the raw disk they hold.
//   containerReads ROUNDS PIECE RAW FILE...    each file's disk read end to end in pieces of PIECE bytes,
//                                       ROUNDS times in turn; prints the medians and their ratio to RAW's
//   containerReads --scattered FILE            opens FILE and reads 4096 sectors spread over its disk;
//                                       prints the time and the peak memory of the process
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "disks/containers.h"
#include "tests/shared/byteSources.h"

namespace {

// A file of the bench, which must be there, with no parents or extents beside it.
class NoFiles : public disks::NamedFiles {
public:
    disks::Fault openParent(unsigned, std::string_view, std::unique_ptr<disks::ByteSource>&) override {
        return disks::Fault::notReady;
    }
    disks::Fault openExtent(unsigned, std::string_view, std::unique_ptr<disks::ByteSource>&) override {
        return disks::Fault::notReady;
    }
};

std::unique_ptr<disks::ByteSource> openDisk(const char* path) {
    auto file = std::make_unique<FileBytes>(path);
    if (!file->opened()) {
        perror(path);
        exit(1);
    }
    disks::Format format;
    NoFiles named;
    std::unique_ptr<disks::ByteSource> disk;
    if (disks::detectFormat(*file, format) != disks::Fault::none ||
        disks::openContainer(format, std::move(file), 0, named, disk) != disks::Fault::none) {
        fprintf(stderr, "%s: not a disk\n", path);
        exit(1);
    }
    return disk;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One whole read of the disk in `path`, opening included, in pieces of `piece` bytes.
double timeWhole(const char* path, std::vector<uint8_t>& buffer) {
    const auto start = std::chrono::steady_clock::now();
    auto disk = openDisk(path);
    for (uint64_t offset = 0; offset < disk->size(); offset += buffer.size()) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), disk->size() - offset));
        if (disk->read(offset, buffer.data(), count) != disks::Fault::none) {
            fprintf(stderr, "%s: a read refused at %llu\n", path, static_cast<unsigned long long>(offset));
            exit(1);
        }
    }
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--scattered") {
        const auto start = std::chrono::steady_clock::now();
        auto disk = openDisk(argv[2]);
        std::vector<uint8_t> sector(512);
        for (uint64_t i = 0; i < 4096; ++i) {
            const uint64_t offset = disk->size() / 4096 * i / 512 * 512;
            if (disk->read(offset, sector.data(), sector.size()) != disks::Fault::none) {
                fprintf(stderr, "%s: a read refused\n", argv[2]);
                return 1;
            }
        }
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        printf("%-12s %7.1f GiB  %.3f s  peak %ld KiB\n", argv[2], disk->size() / 1073741824.0, secondsSince(start),
               usage.ru_maxrss);
        return 0;
    }
    if (argc < 5) {
        fprintf(stderr, "usage: containerReads ROUNDS PIECE RAW FILE... | containerReads --scattered FILE\n");
        return 2;
    }
    const int rounds = atoi(argv[1]);
    std::vector<uint8_t> buffer(static_cast<size_t>(atol(argv[2])));
    // A read of each first, so that all come from memory; then the rounds, each file in turn.
    std::vector<std::vector<double>> times(static_cast<size_t>(argc - 3));
    for (int i = 3; i < argc; ++i) timeWhole(argv[i], buffer);
    for (int round = 0; round < rounds; ++round) {
        for (int i = 3; i < argc; ++i) times[static_cast<size_t>(i - 3)].push_back(timeWhole(argv[i], buffer));
    }
    double raw = 0;
    for (int i = 3; i < argc; ++i) {
        std::vector<double>& own = times[static_cast<size_t>(i - 3)];
        std::sort(own.begin(), own.end());
        const double median = own[own.size() / 2];
        if (i == 3) {
            raw = median;
            printf("%-16s %8.4f s\n", argv[i], median);
        } else {
            printf("%-16s %8.4f s  %.2f x raw\n", argv[i], median, median / raw);
        }
    }
    return 0;
}
