// The terminal's capabilities through ncurses' low-level terminfo calls, not its screen layer:
// halvo draws on the terminal's own screen, never on an alternate one.
#include "platform/host/terminal/terminalDescription.h"

#include <stdlib.h>
#include <term.h>

// <term.h> names a macro after every capability; these would stand for our own names below.
#undef bell
#undef columns
#undef lines

namespace {

// The 16-color palette's order (black, blue, green, cyan, red, magenta, brown, grey) in the ANSI
// order of setaf and setab; setf and setb number their colors like the palette.
constexpr int ansiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string* expanding = nullptr;

int appendByte(int byte) {
    *expanding += static_cast<char>(byte);
    return byte;
}

// A terminal with flow control says itself when to wait: its padding, unless marked mandatory
// with a slash, would only be NUL bytes.
std::string withoutOptionalPadding(const char* bytes) {
    std::string kept;
    for (const char* at = bytes; *at != 0; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            const char* end = at + 2;
            bool mandatory = false;
            while (*end != 0 && *end != '>') mandatory |= *end++ == '/';
            if (*end == '>' && !mandatory) {
                at = end;
                continue;
            }
        }
        kept += *at;
    }
    return kept;
}

// A capability's bytes as the terminal wants them, with the padding it needs.
std::string expand(const char* bytes) {
    std::string out;
    if (bytes == nullptr) return out;
    const std::string sent = tigetflag("xon") > 0 ? withoutOptionalPadding(bytes) : std::string(bytes);
    expanding = &out;
    tputs(sent.c_str(), 1, &appendByte);
    expanding = nullptr;
    return out;
}

// A string capability, or empty when the terminal has none.
std::string capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return std::string();
    return value;
}

std::string withParameter(const std::string& unexpanded, long parameter) {
    if (unexpanded.empty()) return std::string();
    return expand(tiparm(unexpanded.c_str(), parameter));
}

}  // namespace

TerminalDescription TerminalDescription::forTerminal(int descriptor, bool noColor) {
    TerminalDescription description;
    const char* name = getenv("TERM");
    int status = 0;
    if (name == nullptr || *name == 0 || setupterm(name, descriptor, &status) != 0) return description;

    description.cursorAddress = capability("cup");
    if (!description.addressesCursor()) return description;  // a terminal that prints lines

    description.resetAttributes = expand(capability("sgr0").c_str());
    description.clear = expand(capability("clear").c_str());
    if (description.clear.empty()) description.clear = description.moveCursor(0, 0) + expand(capability("ed").c_str());
    description.hideCursor = expand(capability("civis").c_str());
    description.showCursor = expand(capability("cnorm").c_str());
    if (const std::string bell = expand(capability("bel").c_str()); !bell.empty()) description.bell = bell;
    description.bold = expand(capability("bold").c_str());
    description.blink = expand(capability("blink").c_str());

    description.foregroundCapability = capability("setaf");
    description.backgroundCapability = capability("setab");
    if (description.foregroundCapability.empty() || description.backgroundCapability.empty()) {
        description.foregroundCapability = capability("setf");
        description.backgroundCapability = capability("setb");
        description.ansiColors = false;
    }
    const int colors = tigetnum("colors");
    if (noColor || description.foregroundCapability.empty() || description.backgroundCapability.empty() || colors < 8) {
        description.colors = Colors::none;
    } else {
        description.colors = colors >= 16 ? Colors::sixteen : Colors::eightWithBold;
    }
    return description;
}

std::string TerminalDescription::moveCursor(int row, int column) const {
    if (cursorAddress.empty()) return std::string();
    return expand(tiparm(cursorAddress.c_str(), row, column));
}

std::string TerminalDescription::attribute(uint8_t attribute) const {
    std::string out = resetAttributes;
    if (attribute & 0x80) out += blink;
    if (colors == Colors::none) return out;
    const int foreground = attribute & 0x07;
    const bool bright = (attribute & 0x08) != 0;
    const int background = (attribute >> 4) & 0x07;
    const auto number = [this](int color) { return ansiColors ? ansiColor[color] : color; };
    if (colors == Colors::sixteen) {
        out += withParameter(foregroundCapability, number(foreground) + (bright ? 8 : 0));
    } else {
        if (bright) out += bold;
        out += withParameter(foregroundCapability, number(foreground));
    }
    out += withParameter(backgroundCapability, number(background));  // black too, drawn explicitly
    return out;
}
