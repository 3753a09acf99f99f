// The text that says what a VMDK disk is made of: its extents in order, its content id (CID) and
// its parent's, and the name of the parent's file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disks/byteSource.h"

namespace disks {

struct VmdkExtentLine {
    enum class Kind : uint8_t { flat, sparse, zero };
    Kind kind = Kind::flat;
    uint64_t sectors = 0;
    std::string name;
    uint64_t offset = 0;  // the sector of a flat file the extent starts at
};

struct VmdkDescriptor {
    static constexpr uint32_t noParent = 0xFFFFFFFF;
    uint32_t cid = noParent;
    uint32_t parentCid = noParent;
    std::string parentName;  // parentFileNameHint
    std::string createType;
    std::vector<VmdkExtentLine> extents;
};

// Whether `text` starts as a descriptor does.
bool looksLikeVmdkDescriptor(std::string_view text);

// The descriptor in `text`; unknownMedia for a line of an extent or an id it cannot read, an
// extent kind or a disk kind not read here.
Fault parseVmdkDescriptor(std::string_view text, VmdkDescriptor& descriptor);

}  // namespace disks
