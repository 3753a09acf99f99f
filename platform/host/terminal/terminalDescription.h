// What a terminal can do and the bytes that make it do it, from the system's terminal descriptions
// (terminfo). The only file that sees ncurses, whose header defines a macro for every capability.
#pragma once

#include <cstdint>
#include <string>

class TerminalDescription {
public:
    // The description of `TERM` for the terminal on `descriptor`. Without one (TERM unset or
    // unknown), or for a terminal that cannot address its cursor (dumb), the terminal prints lines.
    static TerminalDescription forTerminal(int descriptor, bool noColor);

    bool addressesCursor() const { return !cursorAddress.empty(); }

    // 0-based row and column.
    std::string moveCursor(int row, int column) const;
    // The cell attribute as the terminal shows it: the 16 colors where it has them, else the eight
    // base colors with bold for the bright ones, else none; blinking where it can.
    std::string attribute(uint8_t attribute) const;

    std::string clear;          // blanks the terminal, after `resetAttributes`
    std::string resetAttributes;
    std::string hideCursor;
    std::string showCursor;
    std::string bell = "\a";

private:
    enum class Colors { none, eightWithBold, sixteen };

    std::string cursorAddress;  // the unexpanded capability
    Colors colors = Colors::none;
    bool ansiColors = true;  // setaf/setab numbering; otherwise setf/setb, numbered like the palette
    std::string foregroundCapability;
    std::string backgroundCapability;
    std::string bold;
    std::string blink;
};
