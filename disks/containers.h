// The container formats an emulator keeps a disk in, each turning the byte source of its file (and
// of the files it names) into the byte source of the disk: sector 0 first, as a raw image holds it.
#pragma once

#include <memory>

#include "disks/byteSource.h"

namespace disks {

enum class Format : uint8_t { raw, vhd, vdi, qcow2, vmdk, imd };

// The format a file's own bytes say it is in, never its name; raw when no signature is found.
Fault detectFormat(const ByteSource& file, Format& format);

// The disk that `file` holds in `format`. `level` is the file's place in a chain of parents (0 for
// the drive's own file); a format with a parent opens it through `named` and decodes it with this
// same call at the next level.
Fault openContainer(Format format, std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named,
                    std::unique_ptr<ByteSource>& disk);

// A chain of parents longer than this is refused as unknown media: it loops or was made to exhaust.
constexpr unsigned longestChain = 16;

}  // namespace disks
