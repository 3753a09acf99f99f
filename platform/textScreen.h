// An emulated text display: a buffer of character/attribute cells, the BIOS cursor, scrolling and
// the teletype that DOS's direct console output writes through. Shared by the host and scripted machines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TextScreen {
public:
    TextScreen(uint8_t columns, uint8_t rows);

    uint8_t columns() const { return columnCount; }
    uint8_t rows() const { return rowCount; }
    uint8_t character(int row, int column) const { return buffer[index(row, column)]; }
    uint8_t attribute(int row, int column) const { return buffer[index(row, column) + 1]; }
    // The cell as the text buffer holds it: the character in the low byte, the attribute in the high.
    uint16_t cell(int row, int column) const {
        return static_cast<uint16_t>(character(row, column) | attribute(row, column) << 8);
    }
    // A program's store into the text buffer: no BIOS operation, so the cell is not marked touched.
    // A cell past the screen's geometry lies in memory that this screen does not show.
    void store(int row, int column, uint8_t character, uint8_t attribute);

    // A new geometry blanks every cell in attribute 07h and homes the cursor.
    void setGeometry(uint8_t columns, uint8_t rows);

    uint8_t cursorRow = 0;
    uint8_t cursorColumn = 0;
    uint8_t cursorStart = 6;
    uint8_t cursorEnd = 7;
    bool cursorHidden() const { return (cursorStart & 0x60) == 0x20; }

    // Video service 06h: lines 0 blanks the whole window.
    void scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
    // The BIOS teletype: a byte at the cursor, keeping the cell's attribute; true for a bell.
    bool teletype(uint8_t byte);

    // Cells that a BIOS operation wrote, so that a renderer draws them even where the value
    // stayed the same; cleared by the renderer.
    std::vector<bool> touched;
    // Rows moved up by scrolling, and blankings of whole areas, so far: a renderer that can only
    // print lines follows the text by them.
    uint32_t rowsScrolled = 0;
    uint32_t blankings = 0;

private:
    std::size_t index(int row, int column) const { return (static_cast<std::size_t>(row) * columnCount + column) * 2; }
    void touch(int row, int column) { touched[static_cast<std::size_t>(row) * columnCount + column] = true; }
    void lineFeed();

    uint8_t columnCount;
    uint8_t rowCount;
    std::vector<uint8_t> buffer;
};
