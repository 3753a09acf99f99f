// Where the FAT volume of a disk begins: the disk itself when it starts with a boot sector,
// otherwise a FAT partition of its MBR.
#pragma once

#include <cstdint>

#include "disks/byteSource.h"

namespace disks {

// The byte offset of FAT partition `number` (from 1): the primary FAT partitions in table order,
// then the logical drives of the extended partition in chain order. A disk that is one volume
// has only number 1. Unknown media when there is no such partition.
Fault findFatVolume(const ByteSource& disk, unsigned number, uint64_t& offset);

}  // namespace disks
