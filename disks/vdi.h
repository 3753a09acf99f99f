// VirtualBox's VDI disks: static and dynamic, their blocks found through a block map; a
// differencing one records no name of its parent, so it is read only where a chain is named.
#pragma once

#include <memory>

#include "disks/byteSource.h"
#include "disks/fileEnds.h"

namespace disks {

// Whether the file carries the VDI signature after its text line.
bool isVdi(const FileEnds& ends);

// The disk of a VDI file at `level` of a chain. A differencing disk asks `named` for its parent
// with an empty name (none is recorded) and takes only the disk whose id it records.
Fault openVdi(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named, std::unique_ptr<ByteSource>& disk);

}  // namespace disks
