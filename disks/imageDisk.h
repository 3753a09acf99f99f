// ImageDisk's .IMD floppies, archived from real drives track by track: a comment, then each
// track's sectors with their numbers, each sector stored whole, as one repeated byte, as missing,
// or as read with an error.
#pragma once

#include <memory>

#include "disks/byteSource.h"
#include "disks/fileEnds.h"

namespace disks {

// Whether the file begins as ImageDisk writes its files.
bool isImageDisk(const FileEnds& ends);

// The disk of an .IMD file: its 512-byte sectors in cylinder, head and sector order. A sector
// stored as missing reads as sectorNotFound, one read with an error as readFault.
Fault openImageDisk(std::unique_ptr<ByteSource> file, std::unique_ptr<ByteSource>& disk);

}  // namespace disks
