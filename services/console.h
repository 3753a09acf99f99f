// The text console: colors, clearing, printing lines and the bell, on the screen or to redirected output.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"
#include "services/text.h"

enum class Adapter : uint8_t { mda, cga, ega, mcga, vga };
enum class Display : uint8_t { monochrome, color200Line, enhancedColor, analog };

struct ConsoleState {
    uint8_t textMode;
    uint8_t columns;
    uint8_t rows;
    uint8_t cursorRow;
    uint8_t cursorColumn;
    uint8_t foreground;
    uint8_t background;
    uint8_t border;
    uint8_t attribute;
    uint8_t redirectedColumn;
    bool consoleUsed;
    bool scrollPending;
    bool modeSetPending;
    uint8_t startCursorStart;
    uint8_t startCursorEnd;
    uint8_t displayPage;
    Adapter adapter;
    Display display;
    bool started;
};

namespace consoleRoutines {
void setTextColor(int16_t foreground);
void clearScreen();
void printLine(Text text);
void soundBell();
}

// The program's calls.
inline constexpr Service<consoleRoutines::setTextColor> setTextColor;
inline constexpr Service<consoleRoutines::clearScreen> clearScreen;
inline constexpr Service<consoleRoutines::printLine> printLine;
inline constexpr Service<consoleRoutines::soundBell> soundBell;

void consoleStart();
// A line end of the run-time error report, which went to DOS's own output, `lineLength` bytes
// from column 1 (none before its first line end).
void reportLineEnd(uint16_t lineLength);
void consoleFinish();

const ConsoleState& consoleState();

// 16 x (background AND 7) + (foreground AND 15), plus 80h for a blinking foreground of 16 or more.
uint8_t attributeFor(uint8_t foreground, uint8_t background);
