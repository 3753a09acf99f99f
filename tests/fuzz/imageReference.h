// A second reader of a FAT volume for the image harness, written apart from the disks library and
// as plainly as can be: the whole FAT in memory, 8.3 names only, a volume at the image's start only.
// Where it finds a file and reads it whole, the library must give the same bytes; where it gives
// up (a long name, a partition, anything odd), it says nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imageReference {

inline uint32_t little(const std::string& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

class Volume {
public:
    explicit Volume(const std::string& image) : image(image) {
        if (image.size() < 512) return;
        const uint8_t jump = static_cast<uint8_t>(image[0]);
        sectorBytes = little(image, 11, 2);
        clusterSectors = static_cast<uint8_t>(image[13]);
        const uint32_t reserved = little(image, 14, 2), fats = static_cast<uint8_t>(image[16]);
        rootEntries = little(image, 17, 2);
        const uint32_t media = static_cast<uint8_t>(image[21]);
        const uint32_t total = little(image, 19, 2) != 0 ? little(image, 19, 2) : little(image, 32, 4);
        const uint32_t fatSectors = little(image, 22, 2) != 0 ? little(image, 22, 2) : little(image, 36, 4);
        const bool fat32Fields = little(image, 22, 2) == 0;
        if (jump != 0xEB && jump != 0xE9) return;
        if (sectorBytes != 512 && sectorBytes != 1024 && sectorBytes != 2048 && sectorBytes != 4096) return;
        if (clusterSectors == 0 || (clusterSectors & (clusterSectors - 1)) != 0 || sectorBytes * clusterSectors > 65536) return;
        if (reserved == 0 || fats == 0 || fatSectors == 0 || total == 0 || (media != 0xF0 && media < 0xF8)) return;
        rootSector = reserved + static_cast<uint64_t>(fats) * fatSectors;
        dataSector = rootSector + (rootEntries * 32 + sectorBytes - 1) / sectorBytes;
        if (dataSector >= total) return;
        clusters = (total - dataSector) / clusterSectors;
        bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
        uint64_t fatStart = reserved;
        if (bits == 32) {
            const uint32_t flags = little(image, 40, 2);
            if (rootEntries != 0 || !fat32Fields) return;
            if ((flags & 0x80) != 0) fatStart = reserved + static_cast<uint64_t>(flags & 0x0F) * fatSectors;
            rootCluster = little(image, 44, 4);
        } else if (rootEntries == 0) {
            return;
        }
        const uint64_t fatBytes = static_cast<uint64_t>(fatSectors) * sectorBytes;
        const uint64_t entries = clusters + 2;
        if ((bits == 12 ? (entries * 3 + 1) / 2 : entries * (bits / 8)) > fatBytes) return;
        if (fatStart * sectorBytes + fatBytes > image.size()) return;
        fat = image.substr(fatStart * sectorBytes, fatBytes);
        valid = true;
    }

    // The bytes of the file `parts` names from the root (8.3 forms in upper case), if it reads.
    std::optional<std::string> read(const std::vector<std::string>& parts) const {
        if (!valid) return std::nullopt;
        uint32_t cluster = 0;  // the root
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::optional<std::string> folder = folderBytes(cluster);
            if (!folder) return std::nullopt;
            const std::optional<std::string> entry = find(*folder, padded(parts[i]));
            if (!entry) return std::nullopt;
            const bool isFolder = (static_cast<uint8_t>((*entry)[11]) & 0x10) != 0;
            cluster = little(*entry, 26, 2) | (bits == 32 ? little(*entry, 20, 2) << 16 : 0);
            if (i + 1 < parts.size()) {
                if (!isFolder || cluster == 0) return std::nullopt;
                continue;
            }
            if (isFolder) return std::nullopt;
            const uint32_t size = little(*entry, 28, 4);
            const uint64_t clusterBytes = static_cast<uint64_t>(sectorBytes) * clusterSectors;
            const std::optional<std::string> data = chainBytes(cluster, (size + clusterBytes - 1) / clusterBytes);
            if (!data || data->size() < size) return std::nullopt;
            return data->substr(0, size);
        }
        return std::nullopt;
    }

private:
    static std::string padded(const std::string& part) {
        const size_t dot = part.find('.');
        std::string base = part.substr(0, dot), extension = dot == std::string::npos ? "" : part.substr(dot + 1);
        base.resize(8, ' ');
        extension.resize(3, ' ');
        return base + extension;
    }

    uint32_t next(uint32_t cluster) const {
        if (bits == 12) {
            const uint32_t pair = little(fat, cluster * 3 / 2, 2);
            return cluster % 2 == 1 ? pair >> 4 : pair & 0xFFF;
        }
        return bits == 16 ? little(fat, cluster * 2, 2) : little(fat, cluster * 4, 4) & 0x0FFFFFFF;
    }

    // `count` clusters of the chain from `first` (all of it when none is given), or nothing when
    // a link is not a cluster of the volume, comes back, or the bytes lie past the image's whole sectors.
    std::optional<std::string> chainBytes(uint32_t first, std::optional<uint64_t> count) const {
        const uint32_t endMark = bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
        const uint64_t clusterBytes = static_cast<uint64_t>(sectorBytes) * clusterSectors;
        const uint64_t whole = image.size() / sectorBytes * sectorBytes;
        std::vector<bool> seen(clusters + 2);
        std::string bytes;
        uint32_t cluster = first;
        for (uint64_t taken = 0; !count || taken < *count; ++taken) {
            if (taken > 0) {
                cluster = next(cluster);
                if (!count && cluster >= endMark) break;
            }
            if (cluster < 2 || cluster > clusters + 1 || seen[cluster]) return std::nullopt;
            seen[cluster] = true;
            const uint64_t at = (dataSector + static_cast<uint64_t>(cluster - 2) * clusterSectors) * sectorBytes;
            if (at + clusterBytes > whole) {
                // The last cluster of a file may end inside the image's last sectors.
                if (!count || taken + 1 != *count || at >= whole) return std::nullopt;
                bytes += image.substr(at, whole - at);
                continue;
            }
            bytes += image.substr(at, clusterBytes);
        }
        return bytes;
    }

    std::optional<std::string> folderBytes(uint32_t cluster) const {
        if (cluster == 0 && bits != 32) {
            const uint64_t at = rootSector * sectorBytes, size = rootEntries * 32;
            if (at + size > image.size() / sectorBytes * sectorBytes) return std::nullopt;
            return image.substr(at, size);
        }
        return chainBytes(cluster == 0 ? rootCluster : cluster, std::nullopt);
    }

    // The first 8.3 entry named `name` before the end mark; labels and long-name fragments pass.
    static std::optional<std::string> find(const std::string& folder, const std::string& name) {
        for (size_t at = 0; at + 32 <= folder.size(); at += 32) {
            std::string entry = folder.substr(at, 32);
            if (entry[0] == 0) break;
            if (static_cast<uint8_t>(entry[0]) == 0xE5 || (static_cast<uint8_t>(entry[11]) & 0x08) != 0) continue;
            if (entry[0] == 0x05) entry[0] = static_cast<char>(0xE5);
            if (entry.compare(0, 11, name) == 0) return entry;
        }
        return std::nullopt;
    }

    const std::string& image;
    bool valid = false;
    uint32_t sectorBytes = 0, clusterSectors = 0, rootEntries = 0, rootCluster = 0;
    uint64_t rootSector = 0, dataSector = 0, clusters = 0;
    int bits = 0;
    std::string fat;
};

}  // namespace imageReference
