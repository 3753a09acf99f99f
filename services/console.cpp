// The console keeps one state record and stores printed text straight into the display's text buffer.
#include "services/console.h"

#include "platform/machine.h"
#include "services/frame.h"

namespace {

constexpr uint8_t startAttribute = 0x07;
constexpr uint8_t hiddenCursorStart = 0x27;  // start line 7 with the hide bit
constexpr uint8_t hiddenCursorEnd = 0x07;

ConsoleState console;

// The default palettes loaded into the sixteen registers of an EGA or VGA; the border goes last.
constexpr uint8_t colorPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
constexpr uint8_t monochromePalette[16] = {0, 8, 8, 8, 8, 8, 8, 8, 16, 24, 24, 24, 24, 24, 24, 24};

uint8_t adoptedMode(uint8_t currentMode) {
    switch (currentMode) {
        case 0x00: case 0x01: case 0x02: case 0x03: case 0x07: return currentMode;
        case 0x04: return 0x01;
        case 0x05: case 0x0D: case 0x13: return 0x00;
        case 0x06: case 0x0E: case 0x10: case 0x11: case 0x12: return 0x02;
        case 0x0F: return 0x07;
        default: return 0x03;  // an unlisted mode: the usual 80-column color text mode
    }
}

void identifyAdapter() {
    Machine& bios = machine();
    uint8_t code = 0;
    if (bios.displayCombination(code)) {
        switch (code) {
            case displayCode::mda: console.adapter = Adapter::mda; console.display = Display::monochrome; return;
            case displayCode::cga: console.adapter = Adapter::cga; console.display = Display::color200Line; return;
            case displayCode::egaColor: console.adapter = Adapter::ega; console.display = Display::enhancedColor; return;
            case displayCode::egaMonochrome: console.adapter = Adapter::ega; console.display = Display::monochrome; return;
            case displayCode::vgaMonochrome: console.adapter = Adapter::vga; console.display = Display::monochrome; return;
            case displayCode::vgaColor: console.adapter = Adapter::vga; console.display = Display::analog; return;
            case displayCode::mcgaDigital: console.adapter = Adapter::mcga; console.display = Display::color200Line; return;
            case displayCode::mcgaMonochrome: console.adapter = Adapter::mcga; console.display = Display::monochrome; return;
            case displayCode::mcgaColor: console.adapter = Adapter::mcga; console.display = Display::analog; return;
            default: break;
        }
    }
    bool monochrome = false;
    if (bios.egaInformation(monochrome)) {
        console.adapter = Adapter::ega;
        console.display = monochrome ? Display::monochrome : Display::enhancedColor;
        return;
    }
    console.adapter = Adapter::cga;
    console.display = Display::color200Line;
}

uint8_t adoptedRows(uint8_t reported) {
    const bool egaOrVga = console.adapter == Adapter::ega || console.adapter == Adapter::vga;
    if (reported == 25) return 25;
    if (reported == 43 && egaOrVga && console.display != Display::color200Line) return 43;
    if (reported == 50 && console.adapter == Adapter::vga) return 50;
    return 25;
}

void storeCell(uint8_t row, uint8_t column, uint8_t character, uint8_t attribute) {
    if (console.adapter == Adapter::cga) machine().waitForRetrace();  // no snow on a CGA
    machine().storeCell(console.displayPage, row - 1, column - 1, character, attribute);
}

void moveHardwareCursor() {
    machine().setCursorPosition(console.displayPage, console.cursorRow - 1, console.cursorColumn - 1);
}

void scrollWindow(uint8_t attribute) {
    machine().scrollUp(1, attribute, 0, 0, console.rows - 2, console.columns - 1);
}

void blankReservedRow(uint8_t attribute) {
    for (uint8_t column = 1; column <= console.columns; ++column) storeCell(console.rows, column, ' ', attribute);
}

void firstUse() {
    if (console.consoleUsed) return;
    console.consoleUsed = true;
    Machine& bios = machine();
    if (console.modeSetPending) {
        if (console.adapter == Adapter::vga && console.rows == 43) bios.selectScanLines(350);
        if (console.adapter == Adapter::vga && console.rows == 50) bios.selectScanLines(400);
        bios.setVideoMode(console.textMode);
        if (console.rows != 25) bios.loadFont8x8();
        moveHardwareCursor();
        bios.setCursorShape(hiddenCursorStart, hiddenCursorEnd);
        bios.selectPage(console.displayPage);
    }
    if (console.scrollPending) scrollWindow(startAttribute);
    if (console.adapter == Adapter::ega || console.adapter == Adapter::vga) {
        uint8_t registers[17];
        const uint8_t* palette = console.display == Display::monochrome ? monochromePalette : colorPalette;
        for (int i = 0; i < 16; ++i) registers[i] = palette[i];
        registers[16] = console.border;
        bios.setPaletteRegisters(registers);
    }
}

void screenLineEnd() {
    console.cursorColumn = 1;
    if (console.cursorRow < console.rows - 1) {
        ++console.cursorRow;
    } else {
        console.cursorRow = console.rows - 1;
        scrollWindow(console.attribute);
    }
    moveHardwareCursor();
}

void writeRedirected(uint8_t byte) {
    // The result is not looked at: a byte that cannot be written is skipped.
    uint16_t written = 0;
    machine().writeHandle(1, &byte, 1, written);
}

void redirectedLineEnd() {
    writeRedirected(0x0D);
    writeRedirected(0x0A);
    console.redirectedColumn = 1;
}

// The font's row count, or 25 from a display that does not know the question.
uint8_t reportedRowCount() {
    uint8_t rowsLessOne = 0;
    return machine().fontRows(rowsLessOne) ? static_cast<uint8_t>(rowsLessOne + 1) : 25;
}

void adoptTextMode(uint8_t currentMode, uint8_t reportedRows) {
    console.textMode = console.adapter == Adapter::mda ? 0x07 : adoptedMode(currentMode);
    console.columns = console.textMode <= 0x01 ? 40 : 80;
    console.rows = adoptedRows(reportedRows);
}

void startColors() {
    console.foreground = 7;
    console.background = 0;
    console.border = 0;
    console.attribute = startAttribute;
    console.redirectedColumn = 1;
}

// The shape to give back at the end; a hidden cursor comes back as the mode's usual one.
void keepStartCursorShape(const CursorState& cursor) {
    if (cursor.startLine > cursor.endLine) {
        console.startCursorStart = console.textMode == 0x07 ? 11 : 7;
        console.startCursorEnd = console.textMode == 0x07 ? 12 : 7;
    } else {
        console.startCursorStart = cursor.startLine;
        console.startCursorEnd = cursor.endLine;
    }
}

// (1, 1) after a mode change, which blanks the screen; else where the cursor stood, off the reserved row.
void placeLogicalCursor(const CursorState& cursor) {
    if (console.modeSetPending) {
        console.cursorRow = 1;
        console.cursorColumn = 1;
        return;
    }
    console.cursorRow = static_cast<uint8_t>(cursor.row + 1);
    console.cursorColumn = static_cast<uint8_t>(cursor.column + 1);
    if (console.cursorColumn > console.columns) console.cursorColumn = console.columns;
    if (console.cursorRow >= console.rows) {
        console.cursorRow = console.rows - 1;
        console.scrollPending = true;
    }
}

// A text longer than the rest of a row already begun goes to the next row whole.
bool startsOnNewRow(Text text, uint8_t column) { return column != 1 && text.length > console.columns - (column - 1); }

void writeRedirectedText(Text text) {
    for (uint16_t i = 0; i < text.length; ++i) {
        writeRedirected(text[i]);
        ++console.redirectedColumn;
    }
}

// Each byte into the next cell, wrapping at the last column.
void storeText(Text text) {
    for (uint16_t i = 0; i < text.length; ++i) {
        if (console.cursorColumn == console.columns + 1) screenLineEnd();
        storeCell(console.cursorRow, console.cursorColumn, text[i], console.attribute);
        ++console.cursorColumn;
    }
}

}  // namespace

uint8_t attributeFor(uint8_t foreground, uint8_t background) {
    uint8_t attribute = static_cast<uint8_t>(16 * (background & 7) + (foreground & 15));
    if (foreground >= 16) attribute |= 0x80;
    return attribute;
}

const ConsoleState& consoleState() { return console; }

void consoleStart() {
    console = ConsoleState{};
    console.started = true;
    registerEndRoutine(EndList::termination, &consoleFinish);
    registerReportLineEnd(&reportLineEnd);

    const VideoState video = machine().videoState();
    console.displayPage = video.page;
    identifyAdapter();
    const uint8_t reportedRows = reportedRowCount();
    adoptTextMode(video.mode, reportedRows);
    console.modeSetPending =
        console.textMode != video.mode || console.columns != video.columns || console.rows != reportedRows;
    startColors();
    const CursorState cursor = machine().cursor(console.displayPage);
    keepStartCursorShape(cursor);
    placeLogicalCursor(cursor);
}

void consoleRoutines::setTextColor(int16_t foreground) {
    firstUse();
    const uint16_t value = static_cast<uint16_t>(foreground);
    if (value > 31) raiseError(runError::illegalFunctionCall);
    console.foreground = static_cast<uint8_t>(value);
    console.attribute = attributeFor(console.foreground, console.background);
    if (console.display == Display::monochrome || console.display == Display::color200Line) {
        machine().setBorder(static_cast<uint8_t>(console.border + ((console.background & 8) ? 0x10 : 0)));
    }
}

void consoleRoutines::clearScreen() {
    firstUse();
    machine().scrollUp(0, console.attribute, 0, 0, console.rows - 2, console.columns - 1);
    blankReservedRow(console.attribute);
    console.cursorRow = 1;
    console.cursorColumn = 1;
    moveHardwareCursor();
    machine().setCursorShape(hiddenCursorStart, hiddenCursorEnd);
}

void consoleRoutines::printLine(Text text) {
    if (stdoutNotConsole()) {
        if (startsOnNewRow(text, console.redirectedColumn)) redirectedLineEnd();
        writeRedirectedText(text);
        redirectedLineEnd();
    } else {
        firstUse();
        if (startsOnNewRow(text, console.cursorColumn)) screenLineEnd();
        storeText(text);
        screenLineEnd();
    }
}

void consoleRoutines::soundBell() {
    machine().directConsoleOutput(0x07);
}

// The cursor follows where the report really ended: on the screen DOS wraps a line longer than a
// row at the last column, and a line end then starts the row after that. The report does not
// scroll the window here, so the cursor stops at its last row.
void reportLineEnd(uint16_t lineLength) {
    if (!console.started) return;
    const uint16_t rowsFilled = stdoutNotConsole() ? 0 : lineLength / console.columns;
    const uint16_t row = console.cursorRow + rowsFilled + 1;
    console.cursorColumn = 1;
    console.cursorRow = static_cast<uint8_t>(row < console.rows - 1 ? row : console.rows - 1);
}

void consoleFinish() {
    if (!console.consoleUsed) return;
    // The start settings come back; this system never changes the mode it adopted, so none is set.
    console.attribute = startAttribute;
    console.foreground = 7;
    console.background = 0;
    console.border = 0;
    moveHardwareCursor();
    machine().selectPage(console.displayPage);
    blankReservedRow(startAttribute);
    machine().setCursorShape(console.startCursorStart, console.startCursorEnd);
}
