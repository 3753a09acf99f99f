// Where the FAT volume of a disk image begins: the image itself when it starts with a boot sector,
// otherwise a FAT partition of its MBR. POSIX details only.
#pragma once

#include <cstdint>

#include "platform/host/dosResult.h"
#include "platform/host/imageFile.h"

// The byte offset of FAT partition `number` (from 1): the primary FAT partitions in table order,
// then the logical drives of the extended partition in chain order. An image that is one volume
// has only number 1. Unknown media when there is no such partition.
DosResult findFatVolume(const ImageFile& image, unsigned number, uint64_t& offset);
