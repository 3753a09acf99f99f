// Differencing disks written by the tests themselves, since qemu-img makes none of them: a
// differencing VHD and a differencing VDI over a parent file, holding a changed raw disk.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace differencing {

inline void putBig(std::vector<uint8_t>& bytes, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}
inline void putLittle(std::vector<uint8_t>& bytes, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint64_t getBig(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// The one's complement of the byte sum, its own four bytes left out: VHD's footer and header.
inline void vhdChecksum(std::vector<uint8_t>& bytes, size_t from, size_t count, size_t field) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i < field || i >= field + 4) sum += bytes[from + i];
    }
    putBig(bytes, from + field, ~sum, 4);
}

inline std::vector<uint8_t> utf16(const std::string& name, bool big) {
    std::vector<uint8_t> bytes;
    for (char c : name) {
        bytes.push_back(big ? 0 : static_cast<uint8_t>(c));
        bytes.push_back(big ? static_cast<uint8_t>(c) : 0);
    }
    return bytes;
}

struct VhdChild {
    std::string relativeName;  // the W2ru locator's
    std::string absoluteName;  // the W2ku locator's
    uint8_t idByte = 0x42;     // its unique id: sixteen of these
    bool parentIdOfItsOwn = false;  // records its own id as its parent's: a loop
};

// A VHD's size as its footer gives it.
inline uint64_t vhdSize(const std::vector<uint8_t>& vhd) { return getBig(vhd, vhd.size() - 512 + 48, 8); }

// The differencing VHD over the VHD file `parent` (whose disk holds `parentDisk`) that holds
// `changed`: a block with a changed sector is in the file, its bitmap marks the changed sectors
// only, and the sectors it leaves to the parent hold filler that a reader ignoring the bitmap
// would give.
inline std::vector<uint8_t> vhdChild(const std::vector<uint8_t>& parent, const std::vector<uint8_t>& parentDisk,
                                     const std::vector<uint8_t>& changed, const VhdChild& child) {
    constexpr uint64_t blockSize = 2 * 1024 * 1024, sector = 512;
    const uint64_t size = changed.size();
    const uint64_t blocks = (size + blockSize - 1) / blockSize;
    const uint64_t tableOffset = 2560, firstBlock = tableOffset + (blocks * 4 + sector - 1) / sector * sector;
    std::vector<uint8_t> file(firstBlock, 0);
    std::vector<uint8_t> footer(512, 0);
    std::memcpy(footer.data(), "conectix", 8);
    putBig(footer, 8, 2, 4);
    putBig(footer, 12, 0x00010000, 4);
    putBig(footer, 16, 512, 8);
    std::memcpy(footer.data() + 28, "halv", 4);
    std::memcpy(footer.data() + 36, "Wi2k", 4);
    putBig(footer, 40, size, 8);
    putBig(footer, 48, size, 8);
    std::memcpy(footer.data() + 56, parent.data() + parent.size() - 512 + 56, 4);
    putBig(footer, 60, 4, 4);
    std::memset(footer.data() + 68, child.idByte, 16);
    vhdChecksum(footer, 0, 512, 64);
    std::copy(footer.begin(), footer.end(), file.begin());

    std::vector<uint8_t>& h = file;
    const size_t at = 512;
    std::memcpy(h.data() + at, "cxsparse", 8);
    putBig(h, at + 8, UINT64_MAX, 8);
    putBig(h, at + 16, tableOffset, 8);
    putBig(h, at + 24, 0x00010000, 4);
    putBig(h, at + 28, blocks, 4);
    putBig(h, at + 32, blockSize, 4);
    if (child.parentIdOfItsOwn) {
        std::memset(h.data() + at + 40, child.idByte, 16);
    } else {
        std::memcpy(h.data() + at + 40, parent.data() + parent.size() - 512 + 68, 16);
    }
    const std::vector<uint8_t> parentName = utf16("parent.vhd", true);
    std::copy(parentName.begin(), parentName.end(), h.begin() + at + 64);
    const std::pair<const char*, const std::string*> locators[] = {{"W2ru", &child.relativeName}, {"W2ku", &child.absoluteName}};
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t> name = utf16(*locators[i].second, false);
        const size_t entry = at + 576 + i * 24, data = 1536 + i * 512;
        std::memcpy(h.data() + entry, locators[i].first, 4);
        putBig(h, entry + 4, 512, 4);
        putBig(h, entry + 8, name.size(), 4);
        putBig(h, entry + 16, data, 8);
        std::copy(name.begin(), name.end(), h.begin() + static_cast<ptrdiff_t>(data));
    }
    for (uint64_t block = 0; block < blocks; ++block) {
        std::vector<uint8_t> bitmap(sector, 0), data(blockSize, 0xE5);
        bool any = false;
        for (uint64_t s = 0; s < blockSize / sector; ++s) {
            const uint64_t offset = block * blockSize + s * sector;
            if (offset >= size) break;
            if (std::memcmp(changed.data() + offset, parentDisk.data() + offset, sector) == 0) continue;
            any = true;
            bitmap[s / 8] |= static_cast<uint8_t>(0x80 >> (s % 8));
            std::memcpy(data.data() + s * sector, changed.data() + offset, sector);
        }
        putBig(h, tableOffset + block * 4, any ? file.size() / sector : 0xFFFFFFFF, 4);
        if (!any) continue;
        file.insert(file.end(), bitmap.begin(), bitmap.end());
        file.insert(file.end(), data.begin(), data.end());
    }
    for (uint64_t block = blocks; block * 4 < firstBlock - tableOffset; ++block) putBig(h, tableOffset + block * 4, 0xFFFFFFFF, 4);
    vhdChecksum(h, at, 1024, 36);
    file.insert(file.end(), footer.begin(), footer.end());
    return file;
}

// The differencing VDI over the VDI file `parent` (whose disk holds `parentDisk`) holding
// `changed`: a changed block in the file, an all-zero one as a zero block, the rest left free.
inline std::vector<uint8_t> vdiChild(const std::vector<uint8_t>& parent, const std::vector<uint8_t>& parentDisk,
                                     const std::vector<uint8_t>& changed, uint8_t idByte) {
    constexpr uint64_t blockSize = 1024 * 1024;
    const uint64_t size = changed.size(), blocks = (size + blockSize - 1) / blockSize;
    const uint64_t mapOffset = 512, dataOffset = mapOffset + (blocks * 4 + 511) / 512 * 512;
    std::vector<uint8_t> file(dataOffset, 0);
    const char text[] = "<<< halvo test differencing disk >>>\n";
    std::memcpy(file.data(), text, sizeof text - 1);
    putLittle(file, 64, 0xBEDA107F, 4);
    putLittle(file, 68, 0x00010001, 4);
    putLittle(file, 72, 0x180, 4);
    putLittle(file, 76, 4, 4);
    putLittle(file, 340, mapOffset, 4);
    putLittle(file, 344, dataOffset, 4);
    putLittle(file, 360, 512, 4);
    putLittle(file, 368, size, 8);
    putLittle(file, 376, blockSize, 4);
    putLittle(file, 384, blocks, 4);
    std::memset(file.data() + 392, idByte, 16);
    std::memset(file.data() + 408, idByte, 16);
    std::memcpy(file.data() + 424, parent.data() + 392, 16);
    std::memcpy(file.data() + 440, parent.data() + 408, 16);
    uint32_t allocated = 0;
    for (uint64_t block = 0; block < blocks; ++block) {
        const auto from = changed.begin() + static_cast<ptrdiff_t>(block * blockSize);
        const auto to = changed.begin() + static_cast<ptrdiff_t>(std::min(size, (block + 1) * blockSize));
        uint32_t entry = 0xFFFFFFFF;
        if (std::all_of(from, to, [](uint8_t b) { return b == 0; })) {
            entry = 0xFFFFFFFE;
        } else if (!std::equal(from, to, parentDisk.begin() + static_cast<ptrdiff_t>(block * blockSize))) {
            entry = allocated++;
            file.insert(file.end(), from, to);
            file.resize(dataOffset + allocated * blockSize, 0);
        }
        putLittle(file, mapOffset + block * 4, entry, 4);
    }
    putLittle(file, 388, allocated, 4);
    return file;
}

}  // namespace differencing
