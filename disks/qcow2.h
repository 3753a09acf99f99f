// QEMU's copy-on-write images, versions 1, 2 and 3: clusters found through the L1 and L2 tables,
// compressed ones inflated, the rest read from the backing file the header names, or zeros.
#pragma once

#include <memory>

#include "disks/byteSource.h"
#include "disks/fileEnds.h"

namespace disks {

// Whether the file starts with the signature of one, of any version, from its first bytes as
// detection reads them.
bool isQcow2(const FileEnds& ends);

// The disk that `file` holds; its backing file is opened through `named` as the parent of disk
// `level` and decoded in its own format at the next level.
Fault openQcow2(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named,
                std::unique_ptr<ByteSource>& disk);

}  // namespace disks
