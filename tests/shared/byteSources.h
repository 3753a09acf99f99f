// Byte sources for the disks library's tests: bytes held in memory, a file read by pread, and the
// files a container names looked up in one folder, with the opens counted.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disks/byteSource.h"

class MemoryBytes : public disks::ByteSource {
public:
    explicit MemoryBytes(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    uint64_t size() const override { return bytes.size(); }
    disks::Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > bytes.size() || count > bytes.size() - offset) return disks::Fault::sectorNotFound;
        if (count != 0) std::memcpy(buffer, bytes.data() + offset, count);
        return disks::Fault::none;
    }
    std::vector<uint8_t> bytes;
};

class FileBytes : public disks::ByteSource {
public:
    explicit FileBytes(const std::string& path) : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat status {};
        if (descriptor >= 0 && fstat(descriptor, &status) == 0) bytes = static_cast<uint64_t>(status.st_size);
    }
    ~FileBytes() override {
        if (descriptor >= 0) ::close(descriptor);
    }
    bool opened() const { return descriptor >= 0; }
    uint64_t size() const override { return bytes; }
    disks::Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > bytes || count > bytes - offset) return disks::Fault::sectorNotFound;
        while (count > 0) {
            const ssize_t got = pread(descriptor, buffer, count, static_cast<off_t>(offset));
            if (got <= 0) return got == 0 ? disks::Fault::sectorNotFound : disks::Fault::readFault;
            buffer += got;
            offset += static_cast<uint64_t>(got);
            count -= static_cast<size_t>(got);
        }
        return disks::Fault::none;
    }

private:
    int descriptor;
    uint64_t bytes = 0;
};

// Parents and extents by their recorded name (its last path part) in one folder, as the host
// resolves them; every name asked for is kept.
class FolderFiles : public disks::NamedFiles {
public:
    explicit FolderFiles(std::string folder) : folder(std::move(folder)) {}
    disks::Fault openParent(unsigned, std::string_view name, std::unique_ptr<disks::ByteSource>& parent) override {
        return openNamed(name, parent);
    }
    disks::Fault openExtent(unsigned, std::string_view name, std::unique_ptr<disks::ByteSource>& extent) override {
        return openNamed(name, extent);
    }
    std::vector<std::string> asked;

private:
    disks::Fault openNamed(std::string_view name, std::unique_ptr<disks::ByteSource>& file) {
        asked.emplace_back(name);
        const size_t cut = name.find_last_of("/\\");
        const std::string last(cut == std::string_view::npos ? name : name.substr(cut + 1));
        auto opened = std::make_unique<FileBytes>(folder + "/" + last);
        if (!opened->opened()) return disks::Fault::notReady;
        file = std::move(opened);
        return disks::Fault::none;
    }
    std::string folder;
};
