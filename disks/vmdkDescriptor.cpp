#include "disks/vmdkDescriptor.h"

namespace disks {
namespace {

constexpr std::string_view signature = "# Disk DescriptorFile";
constexpr size_t mostExtents = 4096;

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string_view unquoted(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

bool number(std::string_view text, unsigned base, uint64_t limit, uint64_t& value) {
    value = 0;
    if (text.empty()) return false;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        if (value > (limit - digit) / base) return false;
        value = value * base + digit;
    }
    return true;
}

// The next word of `line`, a quoted one whole.
std::string_view word(std::string_view& line) {
    line = trimmed(line);
    size_t end = line.find_first_of(" \t");
    if (!line.empty() && line.front() == '"') {
        const size_t close = line.find('"', 1);
        end = close == std::string_view::npos ? std::string_view::npos : close + 1;
    }
    const std::string_view found = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
    return found;
}

// RW 4192256 SPARSE "disk-s001.vmdk"  or  RW 2048 FLAT "disk-flat.vmdk" 0
Fault extentLine(std::string_view line, VmdkDescriptor& descriptor) {
    const std::string_view access = word(line);
    if (access == "NOACCESS") return Fault::unknownMedia;
    VmdkExtentLine extent;
    if (!number(word(line), 10, uint64_t{1} << 47, extent.sectors)) return Fault::unknownMedia;
    const std::string_view kind = word(line);
    if (kind == "FLAT" || kind == "VMFS") {
        extent.kind = VmdkExtentLine::Kind::flat;
    } else if (kind == "SPARSE") {
        extent.kind = VmdkExtentLine::Kind::sparse;
    } else if (kind == "ZERO") {
        extent.kind = VmdkExtentLine::Kind::zero;
    } else {
        return Fault::unknownMedia;
    }
    if (extent.kind != VmdkExtentLine::Kind::zero) {
        const std::string_view name = word(line);
        if (name.size() < 3 || name.front() != '"' || name.back() != '"') return Fault::unknownMedia;
        extent.name = std::string(unquoted(name));
        const std::string_view offset = word(line);
        if (!offset.empty() && !number(offset, 10, uint64_t{1} << 47, extent.offset)) return Fault::unknownMedia;
    }
    if (descriptor.extents.size() == mostExtents) return Fault::unknownMedia;
    descriptor.extents.push_back(std::move(extent));
    return Fault::none;
}

}  // namespace

bool looksLikeVmdkDescriptor(std::string_view text) { return text.substr(0, signature.size()) == signature; }

Fault parseVmdkDescriptor(std::string_view text, VmdkDescriptor& descriptor) {
    descriptor = VmdkDescriptor{};
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("RW ") || line.starts_with("RDONLY ") || line.starts_with("NOACCESS ")) {
            if (Fault fault = extentLine(line, descriptor); fault != Fault::none) return fault;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = unquoted(trimmed(line.substr(equals + 1)));
        uint64_t id = 0;
        if (key == "CID" || key == "parentCID") {
            if (!number(value, 16, 0xFFFFFFFF, id)) return Fault::unknownMedia;
            (key == "CID" ? descriptor.cid : descriptor.parentCid) = static_cast<uint32_t>(id);
        } else if (key == "createType") {
            descriptor.createType = std::string(value);
        } else if (key == "parentFileNameHint") {
            descriptor.parentName = std::string(value);
        }
    }
    static const std::string_view kinds[] = {"monolithicSparse", "streamOptimized",    "twoGbMaxExtentSparse",
                                             "monolithicFlat",   "twoGbMaxExtentFlat", "vmfs"};
    for (const std::string_view kind : kinds) {
        if (descriptor.createType == kind) return Fault::none;
    }
    return Fault::unknownMedia;
}

}  // namespace disks
