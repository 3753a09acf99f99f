// The seam of the disks library: bytes at offsets, read or refused. A file the host opened is one
// byte source, a disk decoded from a container format is another, and the partition table and the
// FAT volume read through one, so every format can be tested and fuzzed without a file system.
// No POSIX here: the host opens files and hands them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace disks {

// Why bytes could not be had, in the terms a drive reports to DOS's critical-error handler. The
// host turns each into its critical-error code, and the run-time into its error number.
enum class Fault : uint8_t {
    none,
    notReady,        // a file that is not there to open (a missing parent disk): 71
    unknownMedia,    // no disk the reader knows: a bad signature or checksum, a feature not read,
                     // the wrong parent, a chain that loops or is too long: 72
    sectorNotFound,  // bytes past the end of what a file or table holds, a cut file: 57
    readFault,       // the host could not read, or the data was recorded as read with an error: 57
    generalFailure,  // a broken structure met while reading (a cluster chain that loops): 57
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The count of bytes there are, fixed for the source's life.
    virtual uint64_t size() const = 0;
    // Exactly `count` bytes from `offset` into `buffer`, or the reason why not; a range that
    // reaches past size() is sectorNotFound. What the buffer holds after a refusal is not defined.
    virtual Fault read(uint64_t offset, uint8_t* buffer, size_t count) const = 0;
};

// The bytes a child disk leaves to its parent: the parent's, and zeros past its end or where the
// child has none, as QEMU gives them.
inline Fault readParentOrZeros(const ByteSource* parent, uint64_t offset, uint8_t* buffer, size_t count) {
    const uint64_t held = parent ? parent->size() : 0;
    const size_t part = offset >= held ? 0 : static_cast<size_t>(count < held - offset ? count : held - offset);
    if (part > 0) {
        if (const Fault fault = parent->read(offset, buffer, part); fault != Fault::none) return fault;
    }
    for (size_t i = part; i < count; ++i) buffer[i] = 0;
    return Fault::none;
}

// The files a container may name: its parent disk, or the extents its descriptor lists. The host
// answers both from the folder of the file that names them, and only from there; the library never
// sees a path of its own making.
class NamedFiles {
public:
    virtual ~NamedFiles() = default;
    // The parent of `child` (a disk of the chain, counted from the drive's own file as 0), by the
    // name the child's format records for it. notReady when it is not there or parents may not be
    // followed; unknownMedia when the chain loops back to a file already in it or grows too long.
    // A format that records no name for its parent (a differencing VDI) asks with an empty one:
    // only a chain the user named answers it, and unknownMedia is the answer when none is named.
    virtual Fault openParent(unsigned child, std::string_view recordedName, std::unique_ptr<ByteSource>& parent) = 0;
    // An extent file of a descriptor, by the name the descriptor gives, in the descriptor's folder.
    virtual Fault openExtent(unsigned disk, std::string_view recordedName, std::unique_ptr<ByteSource>& extent) = 0;
};

}  // namespace disks
