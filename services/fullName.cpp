// The full-name builder: drive, current directory, upper case, "." and "..", the 8.3 dot, the length.
#include "services/fullName.h"

#include "platform/machine.h"
#include "services/frame.h"

namespace {

enum class ComponentKind : uint8_t { name, dot, dotDot };

bool isSeparator(uint8_t byte) { return byte == '\\' || byte == '/'; }

class Builder {
public:
    explicit Builder(FullName& out) : out(out) { out.length = 0; }

    void append(uint8_t byte) {
        if (out.length >= maxFullNameLength) raiseError(runError::badFileName);
        out.chars[out.length++] = static_cast<char>(byte);
    }

    void startComponent() {
        componentStart = out.length;
        kind = ComponentKind::name;
        baseLength = 0;
        hasExtension = false;
        wildcard = false;
    }

    void addNameByte(uint8_t byte) {
        if (isInvalidNameCharacter(byte)) raiseError(runError::badFileName);
        byte = upperCase(byte);
        if (byte == '*' || byte == '?') wildcard = true;
        const bool empty = out.length == componentStart;
        if (byte == '.') {
            if (empty) kind = ComponentKind::dot;
            else if (kind == ComponentKind::dot) kind = ComponentKind::dotDot;
            else if (kind == ComponentKind::dotDot || hasExtension) raiseError(runError::badFileName);
            else hasExtension = true;
            append(byte);
            return;
        }
        if (kind == ComponentKind::dotDot) raiseError(runError::badFileName);
        if (kind == ComponentKind::dot) {
            // ".x": a name with an empty base and an extension
            kind = ComponentKind::name;
            hasExtension = true;
        }
        if (!hasExtension && ++baseLength == 9) {
            append('.');
            hasExtension = true;
        }
        append(byte);
    }

    // Removes a "." or ".." component that ends here; true when one was removed.
    bool resolveDots() {
        if (kind == ComponentKind::dot) {
            out.length = componentStart;
            return true;
        }
        if (kind != ComponentKind::dotDot) return false;
        uint16_t end = componentStart;  // just after the separator in front of ".."
        while (end > rootEnd && isSeparator(static_cast<uint8_t>(out.chars[end - 1]))) --end;
        if (end <= rootEnd) raiseError(runError::badFileName);  // it would climb above the root
        uint16_t start = end;
        while (start > rootEnd && !isSeparator(static_cast<uint8_t>(out.chars[start - 1]))) --start;
        out.length = start;
        return true;
    }

    // A "." or ".." component goes together with the separator that ends it.
    void addSeparator(uint8_t byte) {
        if (!resolveDots()) append(byte);
        startComponent();
    }

    void finish() {
        if (resolveDots() && out.length > rootEnd) --out.length;  // the trailing separator goes
        if (wildcard) raiseError(runError::badFileName);
    }

    FullName& out;
    uint16_t rootEnd = 3;  // "X:\": the root separator always stays
    uint16_t componentStart = 0;
    ComponentKind kind = ComponentKind::name;
    uint8_t baseLength = 0;
    bool hasExtension = false;
    bool wildcard = false;
};

}  // namespace

bool isInvalidNameCharacter(uint8_t byte) {
    if (byte < 0x20 || byte >= 0x7F) return true;
    switch (byte) {
        case '"': case '+': case ',': case ':': case ';': case '<': case '=': case '>': case '[': case ']':
        case '|':
            return true;
        default:
            return false;
    }
}

void buildFullName(Text name, FullName& fullName) {
    Builder builder(fullName);
    uint16_t next = 0;
    uint8_t drive = 0;  // its place, 0 = A:
    if (name.length >= 2 && name[1] == ':') {
        drive = static_cast<uint8_t>(upperCase(name[0]) - 'A');
        next = 2;
    } else {
        drive = machine().currentDrive();
    }
    builder.append(static_cast<uint8_t>('A' + drive));
    builder.append(':');

    if (next == name.length || !isSeparator(name[next])) {
        char directory[currentDirectoryRoom];
        if (machine().currentDirectory(dosDrive::numberOf(drive), directory) != dosError::none) {
            raiseError(runError::deviceUnavailable);
        }
        uint16_t length = 0;
        while (length < sizeof directory && directory[length] != 0) ++length;
        // Deeper than DOS goes, as DOSBox answers past 63 characters: a directory not to be had.
        if (length > maxCurrentDirectory) raiseError(runError::deviceUnavailable);
        builder.append('\\');
        for (uint16_t i = 0; i < length; ++i) builder.append(static_cast<uint8_t>(directory[i]));
        if (fullName.chars[fullName.length - 1] != '\\') builder.append('\\');
        builder.startComponent();
    } else {
        builder.append(name[next++]);
        builder.startComponent();
    }

    for (; next < name.length; ++next) {
        const uint8_t byte = name[next];
        if (isSeparator(byte)) builder.addSeparator(byte);
        else builder.addNameByte(byte);
    }
    builder.finish();
    fullName.chars[fullName.length] = 0;
}
