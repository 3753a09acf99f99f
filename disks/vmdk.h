// VMware's disks: sparse extents (monolithicSparse, twoGbMaxExtentSparse, streamOptimized with its
// deflated grains) and flat ones, named by a descriptor of text, in a file of its own or kept
// inside the sparse file; a child disk reads what it does not hold from its parent.
#pragma once

#include <memory>

#include "disks/byteSource.h"
#include "disks/fileEnds.h"

namespace disks {

// Whether the file starts as a sparse extent or a descriptor does, from its first bytes as
// detection reads them.
bool isVmdk(const FileEnds& ends);

// The disk that `file` holds. Extents are opened through `named` by the names the descriptor
// gives; the parent by its parentFileNameHint, its CID checked against the child's parentCID.
Fault openVmdk(std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named,
               std::unique_ptr<ByteSource>& disk);

}  // namespace disks
