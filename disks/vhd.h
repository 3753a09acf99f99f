// Virtual PC's VHD disks: fixed (the sectors, then a footer), dynamic (blocks found through a
// block allocation table) and differencing (blocks whose sector bitmap says, sector by sector,
// whether this file or the parent disk holds the sector).
#pragma once

#include <memory>

#include "disks/byteSource.h"
#include "disks/fileEnds.h"

namespace disks {

// Whether the file carries a VHD footer: at its end, or the copy a dynamic disk keeps at its start.
bool isVhd(const FileEnds& ends);

// The disk of a VHD file at `level` of a chain; a differencing disk's parent is opened through
// `named` by the names its locators record, and must be the disk whose unique id it records.
Fault openVhd(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named, std::unique_ptr<ByteSource>& disk);

}  // namespace disks
