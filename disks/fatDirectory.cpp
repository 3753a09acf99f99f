// Directory entries of a FAT volume: 8.3 entries, long-name fragments and the search through them.
#include "disks/fatDirectory.h"

#include <cstring>

#include "disks/byteOrder.h"

namespace disks {

namespace {

constexpr size_t entryBytes = 32;
constexpr uint8_t longNameAttributes = 0x0F;
constexpr uint8_t volumeLabel = 0x08;

// The checksum of an 8.3 name that its long-name fragments carry.
uint8_t shortNameChecksum(const uint8_t* name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// The long name of the entries before an 8.3 entry, gathered fragment by fragment. Fragments
// come last part first, numbered down to 1; any that break the order or the checksum make no name.
class LongName {
public:
    void fragment(const uint8_t* entry) {
        const int order = entry[0] & 0x1F;
        if ((entry[0] & 0x40) != 0) {
            active = order != 0;
            next = order;
            checksum = entry[13];
            characters.assign(size_t{13} * order, 0xFFFF);
        }
        if (!active || order == 0 || order != next || entry[13] != checksum) {
            active = false;
            return;
        }
        static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int i = 0; i < 13; ++i) {
            characters[size_t{13} * (order - 1) + i] = littleEndian16(entry + offsets[i]);
        }
        --next;
    }
    void forget() { active = false; }

    // The name for the 8.3 entry that follows the fragments, in bytes; "" when there is none or
    // it holds a character no DOS name can.
    std::string forShortEntry(const uint8_t* entry) {
        const bool complete = active && next == 0 && shortNameChecksum(entry) == checksum;
        active = false;
        if (!complete) return "";
        std::string name;
        for (const uint16_t character : characters) {
            if (character == 0) break;
            if (character < 0x20 || character > 0x7E) return "";
            name += static_cast<char>(character);
        }
        return name;
    }

private:
    bool active = false;
    int next = 0;
    uint8_t checksum = 0;
    std::vector<uint16_t> characters;
};

// How well an entry answers to a name part, as host names answer: its 8.3 entry; else its long
// name in upper case as the part stands, or as its 8.3 form; else the long name's short form cut
// to 8.3. The lowest wins, the first in the folder among equals.
enum Match { byShortEntry, byLongName, byLongNameAsEightThree, byLongNameShortForm, noMatch };

struct Search {
    std::string padded;  // the 8.3 entry asked for
    NamePart part;
    Match best = noMatch;
    FatEntry found;

    // False once nothing better can come: an 8.3 entry answered.
    bool look(const uint8_t* entry, const std::string& longName, int fatBits) {
        if (entry[0] == '.') return true;  // the folder itself and its parent: DOS resolved them already
        Match match = noMatch;
        uint8_t name[11];
        memcpy(name, entry, 11);
        if (name[0] == 0x05) name[0] = 0xE5;  // a name that begins with E5h, which marks a deleted entry
        if (!padded.empty() && memcmp(name, padded.data(), 11) == 0) {
            match = byShortEntry;
        } else if (!longName.empty()) {
            const std::string upperName = upperCaseOf(longName);
            if (upperName == part.written) {
                match = byLongName;
            } else if (upperName == part.dosName) {
                match = byLongNameAsEightThree;
            } else if (eightThreeOf(shortFormOf(longName)) == part.dosName) {
                match = byLongNameShortForm;
            }
        }
        if (match < best) {
            best = match;
            found.attributes = entry[11];
            found.firstCluster = littleEndian16(entry + 26);
            // The high half of the first cluster exists on FAT32 only.
            if (fatBits == 32) found.firstCluster |= static_cast<uint32_t>(littleEndian16(entry + 20)) << 16;
            found.size = littleEndian32(entry + 28);
        }
        return best != byShortEntry;
    }
};

// Goes through one folder's entries until the search has its answer or the folder ends (an entry
// that begins with 0 ends it, as does the end of its chain or of the fixed root).
Fault searchFolder(const FatVolume& volume, const FatEntry& folder, Search& search) {
    const FatLayout& layout = volume.layout();
    const bool fixedRoot = folder.firstCluster == 0 && layout.fatBits != 32;
    const uint32_t first = folder.firstCluster == 0 ? layout.rootCluster : folder.firstCluster;
    const size_t blockBytes = fixedRoot ? layout.sectorBytes : layout.clusterBytes;
    std::vector<uint8_t> block(blockBytes);
    FatChain chain = volume.chainFrom(first);
    LongName longName;
    const uint64_t rootBytes = uint64_t{layout.rootEntries} * entryBytes;
    for (size_t index = 0;; ++index) {
        if (fixedRoot) {
            if (index * blockBytes >= rootBytes) return Fault::none;
            const Fault read = volume.readSectors(static_cast<uint32_t>(layout.rootSector + index), 1, block.data());
            if (read != Fault::none) return read;
        } else {
            uint32_t cluster;
            const Fault link = volume.clusterAt(chain, index, cluster);
            if (link != Fault::none) return chain.ended && chain.broken == Fault::none ? Fault::none : link;
            const Fault read = volume.readCluster(cluster, block.data());
            if (read != Fault::none) return read;
        }
        size_t entries = blockBytes / entryBytes;
        if (fixedRoot && (index + 1) * blockBytes > rootBytes) entries = (rootBytes - index * blockBytes) / entryBytes;
        for (size_t e = 0; e < entries; ++e) {
            const uint8_t* entry = block.data() + e * entryBytes;
            if (entry[0] == 0x00) return Fault::none;
            if (entry[0] == 0xE5) {
                longName.forget();  // deleted
                continue;
            }
            if ((entry[11] & 0x3F) == longNameAttributes) {
                longName.fragment(entry);
                continue;
            }
            const std::string name = longName.forShortEntry(entry);
            if ((entry[11] & volumeLabel) != 0) continue;
            if (!search.look(entry, name, layout.fatBits)) return Fault::none;
        }
    }
}

}  // namespace

std::string paddedNameOf(const std::string& name) {
    const size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || extension.find('.') != std::string::npos) return "";
    base.resize(8, ' ');
    extension.resize(3, ' ');
    return base + extension;
}

Fault lookUpOnVolume(const FatVolume& volume, const std::vector<NamePart>& parts, FatEntry& found, LookUp& answer) {
    FatEntry at;  // the root
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (!last && parts[i].dosName.find_first_of("*?") != std::string::npos) {
            answer = LookUp::pathNotFound;
            return Fault::none;
        }
        Search search;
        search.padded = paddedNameOf(parts[i].dosName);
        search.part = parts[i];
        const Fault searched = searchFolder(volume, at, search);
        if (searched != Fault::none) return searched;
        if (search.best == noMatch) {
            answer = last ? LookUp::fileNotFound : LookUp::pathNotFound;
            return Fault::none;
        }
        at = search.found;
        if (!last && !at.isFolder()) {
            answer = LookUp::pathNotFound;
            return Fault::none;
        }
    }
    // Only files open; a folder, the root among them, is refused.
    answer = at.isFolder() ? LookUp::notAFile : LookUp::found;
    if (answer == LookUp::found) found = at;
    return Fault::none;
}

}  // namespace disks
