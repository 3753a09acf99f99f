// The DOS name rules: 8.3 forms, short forms and the parts of a full name.
#include "disks/dosNames.h"

namespace disks {

std::string upperCaseOf(std::string name) {
    for (char& c : name) c = upperOf(c);
    return name;
}

std::string shortFormOf(const std::string& entryName) {
    std::string form;
    int baseLength = 0;
    bool extension = false;
    for (char c : entryName) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || byte == '/' || byte == '\\') return "";
        if (c == '.') {
            if (extension) return "";
            extension = true;
            form += c;
            continue;
        }
        if (!extension && ++baseLength == 9) {
            form += '.';
            extension = true;
        }
        form += upperOf(c);
    }
    return form;
}

std::string eightThreeOf(const std::string& part) {
    if (part == "." || part == "..") return part;
    const auto cut = [](std::string piece, size_t most) {
        if (piece.size() > most) piece.resize(most);
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        return piece;
    };
    const size_t dot = part.find('.');
    const std::string base = cut(part.substr(0, dot), 8);
    if (dot == std::string::npos) return base;
    const std::string extension = cut(part.substr(dot + 1), 3);
    return extension.empty() ? base : base + "." + extension;
}

std::vector<NamePart> namePartsOf(const char* fullName) {
    const std::string name = fullName;
    std::vector<NamePart> parts;
    std::string current;
    for (size_t i = 2; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            // Two separators in a row, or blanks alone between them, make an empty part, which
            // DOS passes over.
            NamePart part{current, eightThreeOf(current)};
            if (!part.dosName.empty()) parts.push_back(std::move(part));
            current.clear();
        } else {
            current += name[i];
        }
    }
    return parts;
}

}  // namespace disks
